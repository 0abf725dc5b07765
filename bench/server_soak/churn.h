#pragma once
// Field modems in churn: each connects to the server's modem port, identifies at once,
// connects a local client to its local TCP port once that listens, exchanges records with
// sequence numbers both ways for a while, waits until both sides received everything,
// and ends its connection in one of four ways: it closes, it resets, a new connection of
// the same IMEI takes over (the server must close the old one), or it falls silent (the
// server's keep-alive must drop it). The server closes the local client when the modem
// goes; the modem comes back after a pause. All on one thread, non-blocking, on epoll.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "server/packet/modempacketreader.h"
#include "sockets.h"
#include "traffic.h"

namespace kmx::bench
{

struct ChurnOptions {
    int seconds = 600;
    double rate = 2;    // records per second per modem per direction
    int size = 64;      // record bytes (at least 14)
    int halfPeriod = 5; // keep-alive half period K sent in the identification
    int minSession = 2; // seconds of traffic per connection, drawn between these
    int maxSession = 20;
    int maxPauseMs = 2000; // pause before a modem comes back
    unsigned seed = 1;
};

struct ChurnTarget {
    std::uint16_t modemPort = 0;
    std::vector<std::string> imeis;
    std::vector<std::uint16_t> tcpPorts;
};

enum class Ending { Close, Reset, Takeover, Silent };
inline constexpr int kEndings = 4;
const char* endingName(Ending e);

struct ChurnResult {
    std::uint64_t sessions = 0;         // connections that carried traffic
    std::uint64_t ended[kEndings] = {}; // by way of ending
    std::uint64_t clientRetries = 0;    // local client connects refused (port not open yet)
    // New connections of a takeover that the server closed at once because the old one
    // still held its slot and the other modems the rest of the 256 (the table's limit).
    std::uint64_t takeoversRefused = 0;
    std::uint64_t sent[2] = {}, received[2] = {}, lost[2] = {}, reordered[2] = {}, corrupt[2] = {};
    double p50Us[2] = {}, p99Us[2] = {};
    // What went wrong, by kind, with counts.
    std::map<std::string, std::uint64_t> faults;
    bool finished = true; // every modem came to rest at the end
};

class Churn
{
public:
    Churn(const ChurnOptions& o, const ChurnTarget& t);
    ~Churn();

    // Runs for the set time and then lets every modem end its connection. tick(elapsed
    // seconds, modems connected) is called about once a second; it may take a while.
    ChurnResult run(const std::function<void(int, int)>& tick);

private:
    enum class Phase {
        Idle,
        ModemConnecting,
        ClientConnecting,
        Hello,
        Running,
        Draining,
        Closing,
        Silent
    };
    struct Modem;

    void step(Modem& m, std::uint64_t now);
    void onEvent(std::uint64_t tag, std::uint32_t events, std::uint64_t now);
    void onModemEvent(Modem& m, std::uint32_t events, std::uint64_t now);
    void onClientEvent(Modem& m, std::uint32_t events, std::uint64_t now);
    void onOldEvent(Modem& m);
    void startSession(Modem& m, std::uint64_t now);
    void identify(Modem& m, std::uint64_t now);
    void connectClient(Modem& m, std::uint64_t now);
    void sendRecords(Modem& m);
    void sendSignal(Modem& m);
    void finish(Modem& m, std::uint64_t now);
    void rest(Modem& m, std::uint64_t now);
    void abort(Modem& m, const std::string& why, std::uint64_t now);
    // Reads what waits on the modem's connection; false once the server closed it.
    bool readModem(Modem& m);
    bool readClient(Modem& m);
    void add(int fd, std::uint64_t tag, std::uint32_t events);
    void closeFd(int& fd);
    std::uint64_t nextWake(std::uint64_t now) const;
    void fault(const std::string& what) { ++result_.faults[what]; }

    ChurnOptions o_;
    ChurnTarget t_;
    std::vector<std::unique_ptr<Modem>> modems_;
    Direction toClient_, toModem_;
    std::mt19937 rng_;
    ChurnResult result_;
    int epoll_ = -1;
    int timer_ = -1;
    bool stopping_ = false;
    std::uint64_t period_ = 0;
};

} // namespace kmx::bench
