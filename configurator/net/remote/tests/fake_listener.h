/*
 * A hand-driven RemoteListener for tests. The session's side (read, write, drop) and the test's
 * side (connect, send, hangUp, fail) work on the same `clients` map, and the test's side also
 * raises the events given to setEvents. Those events must be set before any test-side call,
 * because each call invokes its std::function directly and an empty one throws. Ids come from
 * `next`, which starts at 1, so a client id is never 0.
 */
#pragma once
// A remote port driven by hand: clients connect, send, hang up and fail when a test says so.
#include <map>
#include <string>

#include "configurator/net/remote/remote_listener.h"

namespace kmx::test
{

class FakeListener : public RemoteListener
{
public:
    bool listen(std::uint16_t port, std::string* error) override
    {
        if (refuse) {
            if (error)
                *error = "The address is protected";
            return false;
        }
        listening = true;
        // Port 0 stands for a port chosen by the system; the fake then reports 40000, as a real
        // listener reports the port it got.
        port_ = port ? port : 40000;
        return true;
    }
    void close() override
    {
        listening = false;
        // Clients go without any disconnected event, as the interface's close requires.
        clients.clear();
    }
    bool isListening() const override { return listening; }
    std::uint16_t port() const override { return port_; }
    Bytes read(int client, std::size_t max) override
    {
        // operator[] makes an empty entry for an unknown id, so reading a dropped or unknown
        // client yields no bytes and leaves an entry behind.
        Bytes& in = clients[client].incoming;
        const std::size_t n = std::min(max, in.size());
        Bytes out(in.begin(), in.begin() + static_cast<long>(n));
        in.erase(in.begin(), in.begin() + static_cast<long>(n));
        return out;
    }
    long write(int client, ByteView data) override
    {
        const auto it = clients.find(client);
        // A client that was dropped, hung up or never connected has no entry, which gives the -1
        // the interface promises.
        if (it == clients.end())
            return -1;
        it->second.written.emplace_back(data.begin(), data.end());
        return static_cast<long>(data.size());
    }
    void drop(int client) override
    {
        clients.erase(client);
        // Counts every call, including those for ids already gone.
        ++dropped;
    }

    // --- The test's side ---
    int connect(const std::string& address, std::uint16_t port = 40001)
    {
        const int id = next++;
        clients[id] = {};
        events().connected(id, address, port);
        return id;
    }
    void send(int client, const Bytes& bytes)
    {
        Bytes& in = clients[client].incoming;
        in.insert(in.end(), bytes.begin(), bytes.end());
        events().readyRead(client);
    }
    void hangUp(int client)
    {
        // Erased before the event, so a write from the session's handler already returns -1.
        clients.erase(client);
        events().disconnected(client);
    }
    void fail(int client, int code) { events().error(client, code); }
    // What the configurator sent to a client since the last call.
    std::vector<Bytes> take(int client)
    {
        // The clear puts the moved-from vector in a known empty state for the next take.
        auto out = std::move(clients[client].written);
        clients[client].written.clear();
        return out;
    }

    struct Client {
        Bytes incoming;
        std::vector<Bytes> written;
    };
    std::map<int, Client> clients;
    bool listening = false;
    bool refuse = false;
    int dropped = 0;
    int next = 1;

private:
    std::uint16_t port_ = 0;
};

} // namespace kmx::test
