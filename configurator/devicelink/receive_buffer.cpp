#include "receive_buffer.h"

#include <algorithm>

namespace kmx
{

void ReceiveBuffer::append(ByteView bytes)
{
    // A read larger than the bound keeps only its end.
    if (bytes.size() > kBound) {
        dropped_ += bytes.size() - kBound;
        bytes = bytes.last(kBound);
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    if (bytes_.size() <= kMaxFrame)
        return;
    // Keep from the first marker among the last kMaxFrame bytes; without one, only the last
    // three bytes, which may begin a marker.
    const auto window = bytes_.end() - static_cast<long>(kMaxFrame);
    auto keep = std::search(window, bytes_.end(), frame::kMarker.begin(), frame::kMarker.end());
    if (keep == bytes_.end())
        keep = bytes_.end() - static_cast<long>(frame::kMarker.size() - 1);
    dropped_ += static_cast<std::uint64_t>(keep - bytes_.begin());
    bytes_.erase(bytes_.begin(), keep);
}

Bytes ReceiveBuffer::take(std::size_t max)
{
    const std::size_t n = std::min(max, bytes_.size());
    Bytes out(bytes_.begin(), bytes_.begin() + static_cast<long>(n));
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<long>(n));
    return out;
}

void ReceiveBuffer::discard()
{
    dropped_ += bytes_.size();
    bytes_.clear();
}

std::uint64_t ReceiveBuffer::takeDropped()
{
    const std::uint64_t n = dropped_;
    dropped_ = 0;
    return n;
}

} // namespace kmx
