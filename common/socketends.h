#pragma once
// A connected TCP socket taken over on its own descriptor (the server's stream sockets, the
// update server's clients): made non-blocking, as the event loop reads and writes it, and
// its two ends read once.
#include <cstdint>
#include <sys/socket.h>

namespace kmx
{

struct SocketEnds {
    sockaddr_storage peer{}; // family AF_UNSPEC when the peer is unknown
    std::uint16_t peerPort = 0;
    std::uint16_t localPort = 0;
};

SocketEnds adoptConnectedSocket(int descriptor);

} // namespace kmx
