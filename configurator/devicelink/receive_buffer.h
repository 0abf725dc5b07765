#pragma once
// What the serial port has received since the last receive block was taken, bounded. The
// receive path reads a block only after a quiet time; a device that sends without a pause
// would otherwise make the buffer grow without end. Pure: bytes in, bytes out.
//
// It holds at most the largest frame plus one read. Beyond the largest frame only the last
// largest frame's worth can still hold the beginning of a frame whose end is still to come,
// or the newest answer: the bytes before the first marker in it cannot be one and are
// dropped, and counted. (More than a receive block without a pause is never an answer.)
#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "frame_codec.h"

namespace kmx
{

class ReceiveBuffer
{
public:
    static constexpr std::size_t kMaxFrame = frame::kReceiveBufferSize;
    static constexpr std::size_t kRead = 4096; // the most one read of the port takes
    static constexpr std::size_t kBound = kMaxFrame + kRead;

    void append(ByteView bytes);
    // The first `max` bytes, taken out.
    Bytes take(std::size_t max);
    // Everything left is dropped (and counted).
    void discard();
    std::size_t size() const { return bytes_.size(); }
    // Bytes dropped since the last call.
    std::uint64_t takeDropped();

private:
    Bytes bytes_;
    std::uint64_t dropped_ = 0;
};

} // namespace kmx
