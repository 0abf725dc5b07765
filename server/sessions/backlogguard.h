#pragma once
// The bound on a write queue towards a peer that may stop reading: whether the next write
// still fits, and one notice per episode of dropped data, so that the log gets one line
// and not one per dropped packet. An episode ends once the queue has drained below half
// the bound.
#include <cstdint>

namespace kmx
{

class BacklogGuard
{
public:
    explicit constexpr BacklogGuard(std::int64_t limit) : limit_(limit) {}

    // queued: bytes already waiting. False when a write of size bytes must be dropped.
    bool admit(std::int64_t queued, std::int64_t size)
    {
        if (queued + size > limit_) {
            if (!overflowing_)
                noticed_ = false;
            overflowing_ = true;
            return false;
        }
        if (queued < limit_ / 2)
            overflowing_ = false;
        return true;
    }

    // True once per episode.
    bool takeNotice()
    {
        if (!overflowing_ || noticed_)
            return false;
        noticed_ = true;
        return true;
    }

private:
    std::int64_t limit_;
    bool overflowing_ = false;
    bool noticed_ = false;
};

} // namespace kmx
