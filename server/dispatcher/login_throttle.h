#pragma once
// Slows the guessing of the dispatcher login without holding back the dispatcher who
// mistyped: the first kFreeFailures failed attempts from a remote address are answered
// at once, each further one late (1 s, then 2, then kMaxWaitMs at most). A correct
// log-in is never held back, and it forgets the address; so do kForgetAfterMs without a
// failure.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace kmx
{

class LoginThrottle
{
public:
    static constexpr int kFreeFailures = 3;
    static constexpr std::int64_t kFirstWaitMs = 1000;
    static constexpr std::int64_t kMaxWaitMs = 4000;
    static constexpr std::int64_t kForgetAfterMs = 10 * 60 * 1000;
    // Addresses kept at most; past this, the one whose last failure is oldest goes.
    static constexpr std::size_t kMaxAddresses = 1024;

    // Monotonic milliseconds.
    using Clock = std::function<std::int64_t()>;
    explicit LoginThrottle(Clock clock = steadyMilliseconds);
    void setClock(Clock clock) { clock_ = std::move(clock); }
    std::int64_t now() const { return clock_(); }

    // A failed attempt from the address: the milliseconds its answer is to wait.
    std::int64_t failed(const std::string& address);
    void succeeded(const std::string& address) { entries_.erase(address); }

    static std::int64_t steadyMilliseconds();

private:
    struct Entry {
        int failures = 0;
        std::int64_t last = 0;
    };

    Clock clock_;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace kmx
