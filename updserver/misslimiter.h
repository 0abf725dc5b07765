#pragma once
// Slows a client down that keeps asking the configuration port for what is not there (an
// IMEI scan, guessed site keys). Each address may miss kBurst times at once, and earns one
// more miss every kIntervalMs; a correct request costs nothing. An address that has used
// its misses up is in an episode: each of its requests, whatever it finds, waits for the
// next earned miss, so a scan from one address runs at 1000 / kIntervalMs requests a
// second however many connections it opens. An episode ends when the address has earned
// all its misses back. Pure: the caller passes the time.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace kmx::updserver
{

class MissLimiter
{
public:
    static constexpr int kBurst = 10;
    static constexpr std::int64_t kIntervalMs = 500;
    // A request that would wait longer is refused at once instead.
    static constexpr std::int64_t kMaxWaitMs = 20000;
    static constexpr std::size_t kMaxAddresses = 4096;

    struct Admission {
        bool refused = false;
        std::int64_t waitMs = 0;     // serve after this long (0: at once)
        bool episodeStarted = false; // the first wait of an episode: log it once
        bool charged = false;        // the request already paid for a miss
    };
    // Called when a request arrives; the request is then served after waitMs.
    Admission admit(const std::string& address, std::int64_t nowMs);
    // Called when a request served found nothing, unless its admission was charged.
    void missed(const std::string& address, std::int64_t nowMs);

    bool inEpisode(const std::string& address, std::int64_t nowMs) const;
    std::size_t addresses() const { return entries_.size(); }

private:
    struct Entry {
        std::int64_t due = 0; // when all misses are earned back
        bool episode = false;
    };
    void forgetIdle(std::int64_t nowMs);

    std::unordered_map<std::string, Entry> entries_;
};

} // namespace kmx::updserver
