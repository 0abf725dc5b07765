/*
 * Keeps unread bytes in buffer_ and, on each feed, walks the markers from the front. frameAt
 * classifies the frame at a marker, completeFrameBehind decides whether an incomplete one may be
 * skipped, and everything before the first position still needed is erased at the end.
 */
#include "frame_reassembler.h"

#include <algorithm>

namespace kmx::frame
{

namespace
{
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

std::size_t findMarker(const Bytes& buffer, std::size_t from)
{
    const auto it = std::search(buffer.begin() + static_cast<long>(from), buffer.end(),
                                kMarker.begin(), kMarker.end());
    return it == buffer.end() ? kNone : static_cast<std::size_t>(it - buffer.begin());
}
} // namespace

FrameReassembler::At FrameReassembler::frameAt(std::size_t pos, std::size_t& size) const
{
    const std::size_t held = buffer_.size() - pos;
    if (held < kHeaderSize)
        return At::Incomplete;
    const std::size_t length = getLe16(buffer_.data() + pos + kMarker.size());
    // Example: L = 8 gives 16 bytes from marker to checksum; a request's pad byte is not counted,
    // so it is later dropped as a byte before a marker.
    size = length + kOverhead - 2; // marker, length field, the L bytes, checksum
    if (length < 2 || size > kMaxFrame)
        return At::Invalid;
    if (held < size)
        return At::Incomplete;
    const ByteView frame(buffer_.data() + pos, size);
    return parseAt(frame, kMarker.size()) ? At::Complete : At::Invalid;
}

bool FrameReassembler::completeFrameBehind(std::size_t pos) const
{
    // Each later marker is tried in turn, and any one complete frame is enough to give up waiting
    // on the frame at pos.
    for (std::size_t m = findMarker(buffer_, pos + 1); m != kNone; m = findMarker(buffer_, m + 1)) {
        std::size_t size = 0;
        if (frameAt(m, size) == At::Complete)
            return true;
    }
    return false;
}

void FrameReassembler::feed(ByteView bytes, const std::function<void(ByteView frame)>& onFrame)
{
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    // Taken before any handler runs, this tells whether onFrame called clear(); buffer_ and start
    // are then stale and must not be touched.
    const unsigned generation = generation_;
    std::size_t start = 0; // bytes before it are used up
    for (;;) {
        const std::size_t m = findMarker(buffer_, start);
        if (m == kNone) {
            // Only the last three bytes may be the beginning of a marker cut by the read.
            start = std::max(start, buffer_.size() - std::min<std::size_t>(buffer_.size(), 3));
            break;
        }
        start = m;
        std::size_t size = 0;
        const At at = frameAt(m, size);
        if (at == At::Complete) {
            const Bytes frame(buffer_.begin() + static_cast<long>(m),
                              buffer_.begin() + static_cast<long>(m + size));
            start = m + size;
            onFrame(frame);
            if (generation != generation_)
                return; // cleared by the handler
        } else if (at == At::Invalid || completeFrameBehind(m)) {
            // Moving on by one byte lets findMarker find a marker that overlaps or follows this
            // one.
            start = m + 1;
        } else {
            break; // wait for the rest of the frame
        }
    }
    // Erasing once per feed rather than once per frame keeps the positions found in the loop valid
    // while it runs.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(start));
}

void FrameReassembler::clear()
{
    buffer_.clear();
    ++generation_;
}

} // namespace kmx::frame
