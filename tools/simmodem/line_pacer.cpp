#include "line_pacer.h"

#include <algorithm>

namespace kmx::sim
{

namespace
{
constexpr std::uint64_t kBitsPerByte = 10;
}

std::uint64_t LinePacer::micros(std::uint64_t count) const
{
    return baud_ == 0 ? 0 : count * kBitsPerByte * 1'000'000 / baud_;
}

void LinePacer::put(ByteView bytes, std::uint64_t nowUs)
{
    if (bytes.empty())
        return;
    if (bytes_.empty()) {
        // An idle line starts now, a busy one when it has carried what it already took on.
        const std::uint64_t freeAt = startUs_ + micros(carried_);
        startUs_ = std::max(nowUs, freeAt);
        carried_ = 0;
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

Bytes LinePacer::take(std::uint64_t nowUs)
{
    std::size_t n = bytes_.size();
    if (baud_ != 0) {
        const std::uint64_t elapsed = nowUs > startUs_ ? nowUs - startUs_ : 0;
        const std::uint64_t done = elapsed * baud_ / (kBitsPerByte * 1'000'000);
        n = static_cast<std::size_t>(
            std::min<std::uint64_t>(bytes_.size(), done - std::min(done, carried_)));
    }
    Bytes out(bytes_.begin(), bytes_.begin() + static_cast<long>(n));
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<long>(n));
    carried_ += n;
    return out;
}

std::uint64_t LinePacer::when(std::size_t count) const
{
    if (baud_ == 0)
        return 0;
    const std::uint64_t k = carried_ + std::min(count, bytes_.size());
    // The first microsecond at which k bytes are carried (rounded up).
    return startUs_ + (k * kBitsPerByte * 1'000'000 + baud_ - 1) / baud_;
}

void LinePacer::clear()
{
    bytes_.clear();
}

} // namespace kmx::sim
