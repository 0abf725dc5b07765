#pragma once
// Device frames out of a byte stream that may cut a frame anywhere and carry several frames
// in one read (TCP). Pure and bounded: bytes in, whole frames out.
//
// Bytes wait in the buffer until the frame that begins at a marker is complete. Bytes before
// a marker can start no frame and are dropped at once; a marker whose length cannot be a
// frame, or whose frame fails its check, is passed over. A marker whose frame is still
// incomplete is passed over too when a complete frame stands behind it, so that a stray
// marker never holds back the frames that follow. The buffer never holds more than the
// largest frame plus one read.
#include <cstddef>
#include <functional>

#include "common/bytes.h"
#include "frame_codec.h"

namespace kmx::frame
{

class FrameReassembler
{
public:
    // The largest frame, marker to checksum: the size of the receive buffer (four firmware
    // blocks of 1041 bytes, or seven configuration blocks of 515).
    static constexpr std::size_t kMaxFrame = kReceiveBufferSize;

    // The bytes of one read. `onFrame` gets every complete frame that passed its check, in
    // order, from its marker to its checksum (a request's pad byte is not part of it).
    // Frames are handed out of a copy, so `onFrame` may call clear().
    void feed(ByteView bytes, const std::function<void(ByteView frame)>& onFrame);
    // Forgets what is waiting (a new connection starts clean).
    void clear();
    std::size_t buffered() const { return buffer_.size(); }

private:
    enum class At : std::uint8_t { Incomplete, Invalid, Complete };
    At frameAt(std::size_t pos, std::size_t& size) const;
    bool completeFrameBehind(std::size_t pos) const;

    Bytes buffer_;
    unsigned generation_ = 0; // changes with clear()
};

} // namespace kmx::frame
