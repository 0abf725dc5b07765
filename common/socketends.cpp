/*
 * Takes over a connected socket: sets O_NONBLOCK when it is not yet set and reads the peer's and
 * the local address. A port comes only from an IPv4 or IPv6 address; any other family gives 0.
 */
#include "socketends.h"

#include <fcntl.h>
#include <netinet/in.h>

namespace kmx
{

namespace
{
std::uint16_t portOf(const sockaddr_storage& a)
{
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return 0;
}
} // namespace

SocketEnds adoptConnectedSocket(int descriptor)
{
    SocketEnds ends;
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
    socklen_t len = sizeof ends.peer;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&ends.peer), &len) == 0)
        ends.peerPort = portOf(ends.peer);
    else
        ends.peer = {};
    sockaddr_storage local{};
    len = sizeof local;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &len) == 0)
        ends.localPort = portOf(local);
    return ends;
}

} // namespace kmx
