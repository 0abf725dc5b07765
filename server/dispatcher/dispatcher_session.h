#pragma once
// The one dispatcher that may be logged in: the remote address and port of the
// connection on which it logged in.
#include <cstdint>
#include <string>

namespace kmx
{

// The far end of one dispatcher connection, as recorded when it was accepted.
struct DispatcherPeer {
    std::string address; // dotted text for IPv4
    std::uint16_t port = 0;
};

class DispatcherSession
{
public:
    bool loggedIn() const { return loggedIn_; }
    const DispatcherPeer& peer() const { return peer_; }

    // True when `peer` is the connection that logged in.
    bool isLoggedInConnection(const DispatcherPeer& peer) const
    {
        return loggedIn_ && peer.address == peer_.address && peer.port == peer_.port;
    }
    // A log-in on another connection moves the session there.
    void logIn(const DispatcherPeer& peer)
    {
        loggedIn_ = true;
        peer_ = peer;
    }
    void end()
    {
        loggedIn_ = false;
        peer_ = {};
    }

private:
    bool loggedIn_ = false;
    DispatcherPeer peer_;
};

} // namespace kmx
