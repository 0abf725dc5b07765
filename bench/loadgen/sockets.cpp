/*
 * Loopback socket helpers for the benchmark tools: connecting with a timeout and retries, handing
 * out listening ports (kernel-chosen or from a set range) that one run never repeats, blocking
 * sends, reads that carry the kernel's receive time stamp, and a per-connection queue that keeps
 * unsent bytes and watches for writability until they are gone. Errors that leave nothing to try
 * end the program through fail().
 */
#include "sockets.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace kmx::bench
{

void fail(const std::string& what)
{
    // program_invocation_short_name is the GNU libc name of the running program, so each message
    // carries the tool's name.
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(1);
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void tune(int fd)
{
    // TCP_NODELAY sends small frames at once; SO_TIMESTAMPNS attaches a kernel receive time to
    // incoming data, which readStamped reads.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
}

int startConnect(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in a = loopback(port);
    // A nonblocking connect normally returns EINPROGRESS; the descriptor is then returned with the
    // connect still pending, to be checked through connectResult.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    tune(fd);
    return fd;
}

int connectResult(int fd)
{
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR is 0 after a successful connect, or the errno it failed with.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return errno;
    return err;
}

int connectLoopback(std::uint16_t port, int timeoutMs)
{
    const int fd = startConnect(port);
    if (fd < 0)
        return -1;
    pollfd p{fd, POLLOUT, 0};
    // Writable within the timeout with no pending error means connected; otherwise the descriptor
    // is closed and -1 returned.
    if (::poll(&p, 1, timeoutMs) != 1 || connectResult(fd) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int connectWithRetry(std::uint16_t port, int attempts, int pauseMs)
{
    for (int i = 0; i < attempts; ++i) {
        const int fd = connectLoopback(port);
        if (fd >= 0)
            return fd;
        ::usleep(useconds_t(pauseMs) * 1000);
    }
    return -1;
}

namespace
{
// Range state shared by listenLoopback and usePortRange; rangeNext is where the next search
// starts.
std::uint16_t rangeFrom = 0, rangeTo = 0; // 0: the kernel picks listening ports
std::uint16_t rangeNext = 0;
std::vector<std::uint16_t>& givenPorts()
{
    // Every port freePort has handed out in this process.
    static std::vector<std::uint16_t> given;
    return given;
}
bool given(std::uint16_t port)
{
    const auto& g = givenPorts();
    return std::find(g.begin(), g.end(), port) != g.end();
}
} // namespace

void usePortRange(std::uint16_t from, std::uint16_t to)
{
    rangeFrom = from;
    rangeTo = to;
    rangeNext = from;
}

int listenLoopback(std::uint16_t* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail(std::string("listen: ") + std::strerror(errno));
    sockaddr_in a = loopback(0);
    if (rangeFrom != 0) {
        // The next port of the range that nobody holds and this run has not handed out.
        bool bound = false;
        // At most one pass over the range, wrapping from rangeTo to rangeFrom and starting where
        // the last call stopped; e.g. range 40000-40002 with rangeNext 40002 tries 40002, 40000,
        // 40001.
        for (int tries = 0; !bound && tries <= rangeTo - rangeFrom; ++tries) {
            const std::uint16_t p = rangeNext;
            rangeNext = rangeNext >= rangeTo ? rangeFrom : std::uint16_t(rangeNext + 1);
            if (given(p))
                continue;
            a = loopback(p);
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
        if (!bound)
            fail("no free port left in " + std::to_string(rangeFrom) + "-" +
                 std::to_string(rangeTo));
    } else if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        fail(std::string("listen: ") + std::strerror(errno));
    }
    socklen_t len = sizeof a;
    // Backlog 16; getsockname reads back the port the kernel chose when port 0 was bound.
    if (::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        fail(std::string("listen: ") + std::strerror(errno));
    *port = ntohs(a.sin_port);
    return fd;
}

std::uint16_t freePort()
{
    for (;;) {
        std::uint16_t port = 0;
        // The listener is closed at once, so the port is only known free at that moment; the given
        // list keeps this run from handing it out twice.
        const int fd = listenLoopback(&port);
        ::close(fd);
        if (!given(port)) {
            givenPorts().push_back(port);
            return port;
        }
    }
}

void sendAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        // EAGAIN waits up to 1 s for room and tries again; any other error, or nothing sent, ends
        // the program.
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0)
            fail(std::string("send: ") + std::strerror(errno));
        data += n;
        size -= std::size_t(n);
    }
}

ssize_t readStamped(int fd, std::uint8_t* buf, std::size_t size, std::uint64_t* kernelNs)
{
    // Room for exactly one timespec control message.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    iovec iov{buf, size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(fd, &msg, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    *kernelNs = 0;
    if (n <= 0)
        return n;
    for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
        if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts;
            std::memcpy(&ts, CMSG_DATA(cm), sizeof ts);
            *kernelNs = std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
        }
    }
    return n;
}

namespace
{
void watch(int epoll, int fd, std::uint64_t tag, std::uint32_t events)
{
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = tag;
    ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev);
}
} // namespace

bool SendQueue::send(int epoll, int fd, std::uint64_t tag, const std::uint8_t* data,
                     std::size_t size)
{
    // Sends directly only when nothing is queued, so new bytes never overtake queued ones.
    if (pending_.empty()) {
        ssize_t n;
        do {
            n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        // Only a real send error gives false; EINTR is retried and EAGAIN counts as nothing sent.
        if (n < 0 && errno != EAGAIN)
            return false;
        // e.g. 60 of 100 bytes sent: the last 40 are queued and the descriptor is watched for
        // EPOLLOUT too.
        const std::size_t done = n > 0 ? std::size_t(n) : 0;
        if (done == size)
            return true;
        data += done;
        size -= done;
        watch(epoll, fd, tag, EPOLLIN | EPOLLOUT);
    }
    pending_.insert(pending_.end(), data, data + size);
    return true;
}

bool SendQueue::flush(int epoll, int fd, std::uint64_t tag)
{
    while (!pending_.empty()) {
        const ssize_t n = ::send(fd, pending_.data(), pending_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // Whatever is left stays queued until the next EPOLLOUT.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        if (n <= 0)
            return false;
        pending_.erase(pending_.begin(), pending_.begin() + n);
    }
    // Once the queue is empty, the descriptor is watched for input only.
    watch(epoll, fd, tag, EPOLLIN);
    return true;
}

} // namespace kmx::bench
