#include "trace_masker.h"

#include <algorithm>

#include "configurator/config/configimage.h"
#include "frame_codec.h"
#include "frame_reassembler.h"

namespace kmx::frame
{

namespace
{
constexpr std::uint8_t kReadBlock = 0x20;  // answer: status, block number, count, block
constexpr std::uint8_t kWriteBlock = 0x21; // request: block number, count, block
constexpr std::uint8_t kPassword = 0x25;   // request: 16-bit password
constexpr std::uint8_t kMainBlock = 0;     // block number of the main block on the wire
constexpr std::size_t kPasswordSize = 2;
// Where the block begins behind the marker.
constexpr std::size_t kReadBlockAt = 12;
constexpr std::size_t kWriteBlockAt = 11;

constexpr char kDigits[] = "0123456789ABCDEF";

// Every field of a block lies within reach of the byte that decides.
static_assert(kReadBlockAt + config::kBlockSize <= TraceMasker::kReach);
} // namespace

void TraceMasker::clear()
{
    held_ = 0;
    hidden_.reset();
    position_ = 0;
}

void TraceMasker::hideFrom(std::uint64_t first, std::size_t width, std::uint64_t payloadEnd)
{
    for (std::uint64_t at = first; at < first + width && at < payloadEnd; ++at)
        hidden_.set(at % kReach);
}

// Frames whose head ends at the newest byte held (the byte at position_ - 1).
void TraceMasker::look()
{
    // A head of `size` bytes ending at the newest byte; false when fewer are held or no
    // marker and plausible length open it.
    const auto headOf = [this](std::size_t size, const std::uint8_t*& h) {
        if (held_ < size)
            return false;
        h = head_.data() + kHeadSize - size;
        if (!std::equal(kMarker.begin(), kMarker.end(), h))
            return false;
        const std::size_t length = getLe16(h + kMarker.size());
        return length >= 2 && length + kOverhead - 2 <= FrameReassembler::kMaxFrame;
    };
    const auto payloadEnd = [this](const std::uint8_t* h, std::size_t size) {
        const std::uint64_t start = position_ - size;
        return start + kHeaderSize + getLe16(h + kMarker.size());
    };
    const auto hideBlock = [this](std::uint64_t blockAt, std::uint64_t end) {
        for (const config::FieldSpan& s : config::mainBlockSecrets())
            hideFrom(blockAt + s.offset, s.width, end);
    };

    const std::uint8_t* h = nullptr;
    if (headOf(8, h) && h[6] == kRequest && h[7] == kPassword)
        hideFrom(position_, kPasswordSize, payloadEnd(h, 8));
    if (headOf(9, h) && h[6] == kRequest && h[7] == kWriteBlock && h[8] == kMainBlock)
        hideBlock(position_ - 9 + kWriteBlockAt, payloadEnd(h, 9));
    if (headOf(10, h) && h[6] == kAnswer && h[7] == kReadBlock && h[9] == kMainBlock)
        hideBlock(position_ - 10 + kReadBlockAt, payloadEnd(h, 10));
}

std::string TraceMasker::hex(ByteView bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        const std::size_t slot = position_ % kReach;
        if (hidden_.test(slot)) {
            out += "**";
            hidden_.reset(slot);
        } else {
            out += kDigits[b >> 4];
            out += kDigits[b & 0x0F];
        }
        std::copy(head_.begin() + 1, head_.end(), head_.begin());
        head_.back() = b;
        held_ = std::min(held_ + 1, kHeadSize);
        ++position_;
        look();
    }
    return out;
}

std::string maskedHex(ByteView frame)
{
    return TraceMasker().hex(frame);
}

} // namespace kmx::frame
