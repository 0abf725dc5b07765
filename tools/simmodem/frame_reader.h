#pragma once
// The modem's receiver: request frames out of a byte stream, whatever the pieces they came
// in. A frame is taken as soon as its last byte is there (the length field says when);
// bytes that are no frame are dropped, and a stray marker never hides a frame behind it.
#include <cstddef>
#include <optional>

#include "common/bytes.h"

namespace kmx::sim
{

class FrameReader
{
public:
    void add(ByteView bytes);
    // The next complete frame with a valid CRC, marker to CRC (a pad byte is left behind and
    // dropped as a stray byte), or none while it is not all there.
    std::optional<Bytes> next();
    // How many bytes the frame that has begun still lacks; 0 when none has begun.
    std::size_t missing() const;
    // A begun frame whose rest will not come (the line went quiet) is given up.
    void dropPartial();
    void clear() { buf_.clear(); }

private:
    // Drops what stands before the first marker (keeping a marker's possible beginning).
    void skipToMarker();
    bool laterFrameComplete() const;
    Bytes buf_;
};

} // namespace kmx::sim
