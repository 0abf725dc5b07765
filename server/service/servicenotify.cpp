/*
 * Sends the service manager one datagram holding the given state text, over a Unix datagram socket
 * named by $NOTIFY_SOCKET; the socket is made for this call and closed before returning. An unset
 * or empty variable is a success with nothing sent.
 */
#include "servicenotify.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kmx
{

Expected<void> notifyServiceManager(const std::string& state)
{
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path)
        return {};
    const std::string name = path;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if ((name[0] != '/' && name[0] != '@') || name.size() >= sizeof addr.sun_path)
        return Failure{"NOTIFY_SOCKET " + name + ": not a socket path"};
    std::memcpy(addr.sun_path, name.data(), name.size());
    if (name[0] == '@')
        addr.sun_path[0] = '\0'; // an abstract socket
    // A path name counts its terminating NUL (the zeroed struct supplies it), an abstract one does
    // not: for "@srv" the address is a NUL then "srv", and the length is the offset plus 4.
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] == '/'));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Failure{std::string("NOTIFY_SOCKET: ") + std::strerror(errno)};
    const ssize_t n = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&addr), length);
    // errno is kept before close() can change it.
    const int e = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(state.size()))
        return Failure{"NOTIFY_SOCKET " + name + ": " + std::strerror(e)};
    return {};
}

} // namespace kmx
