#pragma once
// Slows the guessing of the dispatcher login: after a failed attempt, the next attempt
// from the same remote address waits 1 s, then 2, 4 ... up to 30 s after each further
// failure; a success forgets the address.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace kmx
{

class LoginThrottle
{
public:
    static constexpr std::int64_t kFirstWaitMs = 1000;
    static constexpr std::int64_t kMaxWaitMs = 30000;
    // Addresses kept at most; past this, those whose wait ended long ago are forgotten.
    static constexpr std::size_t kMaxAddresses = 1024;

    // Monotonic milliseconds.
    using Clock = std::function<std::int64_t()>;
    explicit LoginThrottle(Clock clock = steadyMilliseconds);
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // Milliseconds the address must still wait before its next attempt is answered.
    std::int64_t waitFor(const std::string& address) const;
    void failed(const std::string& address);
    void succeeded(const std::string& address) { entries_.erase(address); }

    static std::int64_t steadyMilliseconds();

private:
    struct Entry {
        std::int64_t waitMs = 0;
        std::int64_t until = 0;
    };
    void forgetOld(std::int64_t now);

    Clock clock_;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace kmx
