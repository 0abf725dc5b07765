#include "misslimiter.h"

#include <algorithm>

namespace kmx::updserver
{

namespace
{
constexpr std::int64_t kWindowMs = MissLimiter::kBurst * MissLimiter::kIntervalMs;
}

// An address's state is one time: when it has earned every miss back ("due"). Each miss
// moves it kIntervalMs later; while it lies more than the burst's window ahead, the
// address has no miss left.
MissLimiter::Admission MissLimiter::admit(const std::string& address, std::int64_t nowMs)
{
    Admission a;
    const auto it = entries_.find(address);
    if (it == entries_.end())
        return a;
    Entry& e = it->second;
    const std::int64_t wait = e.due - nowMs - kWindowMs + kIntervalMs;
    if (wait <= 0) {
        if (e.due <= nowMs)
            e.episode = false;
        return a;
    }
    if (wait > kMaxWaitMs) {
        a.refused = true;
        return a;
    }
    a.waitMs = wait;
    a.charged = true;
    a.episodeStarted = !e.episode;
    e.episode = true;
    e.due += kIntervalMs;
    return a;
}

void MissLimiter::missed(const std::string& address, std::int64_t nowMs)
{
    auto it = entries_.find(address);
    if (it == entries_.end()) {
        if (entries_.size() >= kMaxAddresses)
            forgetIdle(nowMs);
        it = entries_.emplace(address, Entry{}).first;
    }
    Entry& e = it->second;
    e.due = std::max(e.due, nowMs) + kIntervalMs;
}

bool MissLimiter::inEpisode(const std::string& address, std::int64_t nowMs) const
{
    const auto it = entries_.find(address);
    return it != entries_.end() && it->second.episode && it->second.due > nowMs;
}

void MissLimiter::forgetIdle(std::int64_t nowMs)
{
    std::erase_if(entries_, [nowMs](const auto& kv) { return kv.second.due <= nowMs; });
    // Still full: the addresses furthest from an episode go first.
    while (entries_.size() >= kMaxAddresses) {
        auto oldest =
            std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                return a.second.due < b.second.due;
            });
        entries_.erase(oldest);
    }
}

} // namespace kmx::updserver
