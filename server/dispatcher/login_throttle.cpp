#include "login_throttle.h"

#include <algorithm>
#include <chrono>

namespace kmx
{

LoginThrottle::LoginThrottle(Clock clock) : clock_(std::move(clock)) {}

std::int64_t LoginThrottle::steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t LoginThrottle::waitFor(const std::string& address) const
{
    auto it = entries_.find(address);
    if (it == entries_.end())
        return 0;
    return std::max<std::int64_t>(0, it->second.until - clock_());
}

void LoginThrottle::failed(const std::string& address)
{
    const std::int64_t now = clock_();
    if (entries_.size() >= kMaxAddresses && !entries_.count(address))
        forgetOld(now);
    Entry& e = entries_[address];
    e.waitMs = e.waitMs == 0 ? kFirstWaitMs : std::min(2 * e.waitMs, kMaxWaitMs);
    e.until = now + e.waitMs;
}

void LoginThrottle::forgetOld(std::int64_t now)
{
    // Those that could have tried again long since; if none, the one that waits least.
    for (auto it = entries_.begin(); it != entries_.end();)
        it = it->second.until + 10 * kMaxWaitMs < now ? entries_.erase(it) : std::next(it);
    if (entries_.size() < kMaxAddresses)
        return;
    auto least =
        std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a.second.until < b.second.until;
        });
    entries_.erase(least);
}

} // namespace kmx
