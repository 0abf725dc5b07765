#pragma once
// The floor the server's relay cost is measured against: a bare relay in a child process
// of its own, one thread on epoll, for each modem connection and its local client one
// read and one write per packet, no parsing, no log. It speaks of the modem side only
// what tells it which modem a connection is: the identification packet the modem sends
// first (its IMEI gives the pair). After that every byte passes through as it came, so
// the generator sends its records unframed on the modem side of this relay.
#include <cstdint>
#include <vector>

namespace kmx::bench
{

class FloorRelay
{
public:
    // Modem i identifies with IMEI imeiBase + i; cpu: the one CPU it runs on (-1: any).
    FloorRelay(int modems, long long imeiBase, int cpu);
    ~FloorRelay();
    FloorRelay(const FloorRelay&) = delete;
    FloorRelay& operator=(const FloorRelay&) = delete;

    long pid() const { return pid_; }
    std::uint16_t modemPort() const { return modemPort_; }
    std::uint16_t tcpPort(int i) const { return ports_[std::size_t(i)]; }

private:
    long pid_ = 0;
    std::uint16_t modemPort_ = 0;
    std::vector<std::uint16_t> ports_;
};

} // namespace kmx::bench
