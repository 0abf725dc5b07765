/*
 * Counts failed log-ins per address and turns each into a wait: failed() evicts the address whose
 * last failure is oldest when the map is full, restarts a count left idle for kForgetAfterMs, and
 * delays each failure past kFreeFailures.
 */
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

std::int64_t LoginThrottle::failed(const std::string& address)
{
    const std::int64_t now = clock_();
    if (entries_.size() >= kMaxAddresses && !entries_.count(address)) {
        auto oldest =
            std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                return a.second.last < b.second.last;
            });
        entries_.erase(oldest);
    }
    Entry& e = entries_[address];
    if (e.failures > 0 && now - e.last >= kForgetAfterMs)
        e.failures = 0;
    ++e.failures;
    e.last = now;
    const int late = e.failures - kFreeFailures; // 1 for the first answer held back
    if (late <= 0)
        return 0;
    // Failures four, five, six and on wait 1000, 2000 and 4000 ms; the late >= 3 branch caps the
    // wait before the shift can grow with the count.
    return late >= 3 ? kMaxWaitMs : std::min(kFirstWaitMs << (late - 1), kMaxWaitMs);
}

} // namespace kmx
