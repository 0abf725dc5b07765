/*
 * Connects the simulated modem to a peer over TCP and moves bytes both ways. parseDialTarget
 * splits a HOST:PORT argument into the DialTarget that dial resolves; dial tries each resolved
 * address until one connects, and readSome and write then work on that one socket until close.
 */
#include "tcp_link.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kmx::sim
{

std::optional<DialTarget> parseDialTarget(const std::string& text)
{
    // The last colon separates the port, so "[::1]:5020" gives host "[::1]" and port "5020"; an
    // empty host or port is refused.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
        return std::nullopt;
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    // At most five digits keeps stoul in range; port 0 and ports above 65535 are refused.
    if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 ||
        std::stoul(port) == 0 || std::stoul(port) > 65535)
        return std::nullopt;
    // The brackets are removed, leaving "::1"; "[]" is refused as too short.
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            return std::nullopt;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return std::nullopt; // an IPv6 address needs its brackets
    }
    return DialTarget{host, port};
}

TcpLink::~TcpLink()
{
    close();
}

bool TcpLink::dial(const DialTarget& target, std::string* error)
{
    // Drops any earlier connection first, so fd_ is -1 when the address loop starts.
    close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &found);
        rc != 0) {
        if (error)
            *error = "cannot resolve " + target.host + ": " + ::gai_strerror(rc);
        return false;
    }
    std::string why = "no address";
    // The loop ends at the first address that connects, because fd_ is then set; why keeps the
    // last failure for the message.
    for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::string("socket: ") + std::strerror(errno);
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            why = std::string("connect: ") + std::strerror(errno);
            ::close(fd);
            continue;
        }
        // Every write goes out as it is, so pieces of an answer reach the peer as pieces.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char host[NI_MAXHOST];
        char port[NI_MAXSERV];
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, host, sizeof host, port, sizeof port,
                          NI_NUMERICHOST | NI_NUMERICSERV) == 0)
            peer_ = std::string(host) + ":" + port;
        fd_ = fd;
    }
    ::freeaddrinfo(found);
    if (fd_ < 0 && error)
        *error = "cannot dial " + target.host + ":" + target.port + ": " + why;
    return fd_ >= 0;
}

void TcpLink::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

Bytes TcpLink::readSome(bool* closed)
{
    *closed = false;
    std::uint8_t buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0)
        return Bytes(buf, buf + n);
    // Interrupted or would-block reads return nothing with the connection still open; a zero-byte
    // read is the peer's orderly close and leaves lastError_ empty.
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return {};
    *closed = true;
    lastError_ = n == 0 ? std::string() : std::string("recv: ") + std::strerror(errno);
    return {};
}

bool TcpLink::write(ByteView data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            lastError_ = std::string("send: ") + (n < 0 ? std::strerror(errno) : "nothing sent");
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace kmx::sim
