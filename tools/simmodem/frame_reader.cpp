#include "frame_reader.h"

#include <algorithm>

#include "configurator/devicelink/frame_codec.h"

namespace kmx::sim
{

namespace
{

constexpr std::size_t kMaxFrame = frame::kSendBufferSize; // the configurator's send buffer

std::size_t findMarker(ByteView data, std::size_t from)
{
    if (from >= data.size())
        return data.size();
    const auto it = std::search(data.begin() + static_cast<long>(from), data.end(),
                                frame::kMarker.begin(), frame::kMarker.end());
    return static_cast<std::size_t>(it - data.begin());
}

// The whole size of the frame whose marker stands at `pos`: 0 while the length field has not
// arrived, SIZE_MAX when the length cannot be a frame's.
std::size_t frameSize(ByteView data, std::size_t pos)
{
    if (data.size() < pos + frame::kHeaderSize)
        return 0;
    const std::size_t length = getLe16(data.data() + pos + 4);
    const std::size_t total = length + frame::kHeaderSize + 2;
    return length < 2 || total > kMaxFrame ? SIZE_MAX : total;
}

bool validAt(ByteView data, std::size_t pos, std::size_t total)
{
    return frame::parseAt(data.subspan(pos, total), 4).has_value();
}

} // namespace

void FrameReader::add(ByteView bytes)
{
    buf_.insert(buf_.end(), bytes.begin(), bytes.end());
}

void FrameReader::skipToMarker()
{
    const std::size_t pos = findMarker(buf_, 0);
    if (pos < buf_.size()) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(pos));
        return;
    }
    // No whole marker: keep the tail that may be its beginning.
    std::size_t keep = 0;
    for (std::size_t k = std::min<std::size_t>(3, buf_.size()); k > 0 && keep == 0; --k)
        if (std::equal(buf_.end() - static_cast<long>(k), buf_.end(), frame::kMarker.begin()))
            keep = k;
    buf_.erase(buf_.begin(), buf_.end() - static_cast<long>(keep));
}

bool FrameReader::laterFrameComplete() const
{
    for (std::size_t pos = findMarker(buf_, 1); pos < buf_.size();
         pos = findMarker(buf_, pos + 1)) {
        const std::size_t total = frameSize(buf_, pos);
        if (total != 0 && total != SIZE_MAX && pos + total <= buf_.size() &&
            validAt(buf_, pos, total))
            return true;
    }
    return false;
}

std::optional<Bytes> FrameReader::next()
{
    for (;;) {
        skipToMarker();
        const std::size_t total = frameSize(buf_, 0);
        if (total == SIZE_MAX) {
            buf_.erase(buf_.begin());
            continue;
        }
        if (buf_.empty())
            return std::nullopt;
        if (total == 0 || total > buf_.size()) {
            // Not all there: wait, unless what stands here is a stray marker and a whole
            // frame follows it.
            if (!laterFrameComplete())
                return std::nullopt;
            buf_.erase(buf_.begin());
            continue;
        }
        if (!validAt(buf_, 0, total)) {
            buf_.erase(buf_.begin());
            continue;
        }
        Bytes frame(buf_.begin(), buf_.begin() + static_cast<long>(total));
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(total));
        return frame;
    }
}

std::size_t FrameReader::missing() const
{
    // next() leaves the buffer at a marker, or at what may become one.
    if (buf_.empty())
        return 0;
    if (buf_.size() < frame::kHeaderSize)
        return frame::kHeaderSize - buf_.size();
    const std::size_t total = frameSize(buf_, 0);
    return total == SIZE_MAX || total <= buf_.size() ? 0 : total - buf_.size();
}

void FrameReader::dropPartial()
{
    if (!buf_.empty())
        buf_.erase(buf_.begin());
    skipToMarker();
}

} // namespace kmx::sim
