/*
 * Sends log lines to the systemd journal over its native datagram protocol. open connects a
 * non-blocking datagram socket to the journal's socket path. send does nothing until open has
 * succeeded, then builds one entry per line with entry, with the PRIORITY chosen by priorityOf
 * from the line's text, and sends it as one datagram, ignoring failure. stderrIsJournal decides
 * whether the journal should be used by default.
 */
#include "journalsink.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kmx
{
namespace
{

void appendField(Bytes& out, std::string_view key, std::string_view value)
{
    out.insert(out.end(), key.begin(), key.end());
    // "a\nb" is written as the key, '\n', 03 00 00 00 00 00 00 00, "a\nb", '\n'.
    if (value.find('\n') == std::string_view::npos) {
        out.push_back('=');
    } else {
        out.push_back('\n');
        std::uint64_t n = value.size();
        // Eight bytes, least significant first, give the 64-bit little-endian length.
        for (int i = 0; i < 8; ++i, n >>= 8)
            out.push_back(static_cast<std::uint8_t>(n & 0xFF));
    }
    out.insert(out.end(), value.begin(), value.end());
    out.push_back('\n');
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts)
{
    for (std::string_view p : parts)
        if (text.find(p) != std::string_view::npos)
            return true;
    return false;
}

} // namespace

JournalSink::JournalSink(std::string identifier, std::string socketPath)
    : identifier_(std::move(identifier)), socketPath_(std::move(socketPath))
{
}

JournalSink::~JournalSink()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Expected<void> JournalSink::open()
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path needs room for a terminating zero. addr is zero-initialized, so the copy below
    // leaves the path terminated.
    if (socketPath_.size() >= sizeof addr.sun_path)
        return Failure{"journal socket " + socketPath_ + ": path too long"};
    std::memcpy(addr.sun_path, socketPath_.data(), socketPath_.size());
    // Non-blocking, so a journal that is not reading makes send fail instead of stalling the
    // caller.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Failure{std::string("journal socket: ") + std::strerror(errno)};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int e = errno;
        ::close(fd);
        return Failure{"journal socket " + socketPath_ + ": " + std::strerror(e)};
    }
    // An earlier socket is replaced only after the new one has connected, so a failed reopen keeps
    // the old one.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    return {};
}

void JournalSink::send(std::string_view utf8Message)
{
    if (fd_ < 0)
        return;
    const Bytes e = entry(identifier_, priorityOf(utf8Message), utf8Message);
    // MSG_NOSIGNAL keeps a closed journal socket from raising SIGPIPE.
    [[maybe_unused]] ssize_t n = ::send(fd_, e.data(), e.size(), MSG_NOSIGNAL);
}

int JournalSink::priorityOf(std::string_view m)
{
    // The tests run from most to least severe, so a line holding both "Ошибка" and "не открыт"
    // gets priority 3.
    if (containsAny(m, {"Ошибка", "ошибка"}))
        return 3;
    if (containsAny(m, {"не используется", "не открывается", "отсутствует в системе",
                        "не принимает", "не открыт", "нет свободных", "невозможен", "не запущен",
                        "отклонен", "закрываются", "сбрасываются"}))
        return 4;
    // rfind(..., 0) matches only at the start of the line.
    if (m.rfind("Запуск службы", 0) == 0 || m.rfind("Остановка службы", 0) == 0 ||
        m.rfind("Открыт порт модемов", 0) == 0 || m.rfind("Открыт порт диспетчера", 0) == 0)
        return 5;
    return 6;
}

Bytes JournalSink::entry(std::string_view identifier, int priority, std::string_view utf8Message)
{
    Bytes out;
    out.reserve(utf8Message.size() + identifier.size() + 48);
    appendField(out, "MESSAGE", utf8Message);
    appendField(out, "PRIORITY", std::to_string(priority));
    appendField(out, "SYSLOG_IDENTIFIER", identifier);
    return out;
}

bool JournalSink::stderrIsJournal()
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream || !*stream)
        return false;
    struct stat st {
    };
    if (::fstat(STDERR_FILENO, &st) != 0)
        return false;
    unsigned long long dev = 0, ino = 0;
    // JOURNAL_STREAM is "device:inode", such as "8:12345". A child process that inherits the
    // variable but whose stderr was redirected elsewhere fails the comparison below.
    if (std::sscanf(stream, "%llu:%llu", &dev, &ino) != 2)
        return false;
    return dev == static_cast<unsigned long long>(st.st_dev) &&
           ino == static_cast<unsigned long long>(st.st_ino);
}

} // namespace kmx
