/*
 * Encodes and decodes device frames. build writes the marker, length, direction, command, payload
 * and CRC into a caller's buffer, and the two vector wrappers size a buffer for it. parseAt checks
 * one frame at a given length field, and scanMarkers reports each marker position so that a caller
 * can try parseAt at each one.
 */
#include "frame_codec.h"

#include <algorithm>

#include "common/crc16.h"

namespace kmx::frame
{

std::size_t build(std::span<std::uint8_t> out, std::uint8_t direction, std::uint8_t command,
                  ByteView payload, bool withPad)
{
    // L counts the direction and command bytes as well as the payload, so a payload of 0xFFFE
    // bytes or more cannot be described by the 16-bit field and nothing is built.
    const std::size_t length = payload.size() + 2;
    if (length > 0xFFFF)
        return 0;
    std::size_t count = length + 8;
    // Example: a 6-byte payload gives L = 8 and count 16, which is a multiple of 8, so a request
    // gets a 17th byte.
    const bool pad = withPad && count % 8 == 0;
    if (count + (pad ? 1 : 0) > out.size())
        return 0;
    ByteWriter w(out);
    w.bytes(kMarker)
        .u16(static_cast<std::uint16_t>(length))
        .u8(direction)
        .u8(command)
        .bytes(payload);
    // The CRC is taken over the L bytes just written after the header, so it must come after the
    // payload.
    w.u16(crc16Modbus(ByteView(out.data() + kHeaderSize, length)));
    if (pad) {
        w.u8(0);
        ++count;
    }
    return count;
}

namespace
{
Bytes buildVector(std::uint8_t direction, std::uint8_t command, ByteView payload, bool pad)
{
    // One byte beyond the frame leaves room for the pad; build's result then trims the vector,
    // down to zero when the frame did not fit.
    Bytes out(payload.size() + kOverhead + 1);
    out.resize(build(out, direction, command, payload, pad));
    return out;
}
} // namespace

Bytes buildRequest(std::uint8_t command, ByteView payload)
{
    return buildVector(kRequest, command, payload, true);
}

Bytes buildAnswer(std::uint8_t command, ByteView payload)
{
    return buildVector(kAnswer, command, payload, false);
}

std::optional<Frame> parseAt(ByteView block, std::size_t lengthPos)
{
    // The two bytes of the length field must lie inside the block; the first test also keeps the
    // subtraction from wrapping.
    if (lengthPos > block.size() || block.size() - lengthPos < 2)
        return std::nullopt;
    const std::size_t length = getLe16(block.data() + lengthPos);
    const std::size_t body = lengthPos + 2;
    // Direction and command at least, and the checksum must lie within the block.
    if (length < 2 || block.size() - body < length + 2)
        return std::nullopt;
    const ByteView covered(block.data() + body, length);
    if (crc16Modbus(covered) != getLe16(block.data() + body + length))
        return std::nullopt;
    return Frame{covered[0], covered[1], covered.subspan(2)};
}

void scanMarkers(ByteView block, const std::function<void(std::size_t lengthPos)>& atMarker)
{
    std::size_t i = 0;
    while (block.size() >= kMarker.size() && i <= block.size() - kMarker.size()) {
        if (std::equal(kMarker.begin(), kMarker.end(), block.begin() + static_cast<long>(i))) {
            atMarker(i + kMarker.size());
            // Skipping only the marker plus one byte, rather than the whole frame, lets a marker
            // inside a bad frame's bytes still be reported.
            i += kMarker.size() + 1;
        } else {
            ++i;
        }
    }
}

} // namespace kmx::frame
