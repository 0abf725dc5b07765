#pragma once
// The remote-configuration port as the remote session sees it: a TCP listener with its
// connections, each known by a number. The real one is QtRemoteListener; tests use a fake
// that connects, feeds and drops clients by hand.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/bytes.h"

namespace kmx
{

class RemoteListener
{
public:
    struct Events {
        // The caller's IP address and TCP port.
        std::function<void(int client, const std::string& address, std::uint16_t port)> connected;
        std::function<void(int client)> readyRead; // bytes wait to be read
        std::function<void(int client)> disconnected;
        // `code` is the system's socket error number (10054: reset by the peer).
        std::function<void(int client, int code)> error;
    };

    virtual ~RemoteListener() = default;

    // Listens on `port` of every local address. False when it cannot; `error` then says why.
    virtual bool listen(std::uint16_t port, std::string* error) = 0;
    // Stops listening and drops every connection without raising their events.
    virtual void close() = 0;
    virtual bool isListening() const = 0;
    // The port listened on (the one chosen by the system when 0 was asked for).
    virtual std::uint16_t port() const = 0;

    // Takes at most `max` of the bytes a connection has received.
    virtual Bytes read(int client, std::size_t max) = 0;
    // Queues the bytes on a connection: their count, or -1 when it is not connected.
    virtual long write(int client, ByteView data) = 0;
    // Drops one connection without raising its events.
    virtual void drop(int client) = 0;

    void setEvents(Events events) { events_ = std::move(events); }

protected:
    const Events& events() const { return events_; }

private:
    Events events_;
};

} // namespace kmx
