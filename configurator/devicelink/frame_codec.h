#pragma once
// Device frames, the same on the USB serial port and on TCP. Pure: bytes in, values out.
//
//   "QDX4" | length L (16-bit LE) | direction | command | payload (L - 2) | CRC-16/MODBUS (LE)
//   [| pad byte]
//
// L counts the direction byte, the command and the payload. The CRC covers those L bytes.
// A request whose total length L + 8 is a multiple of 8 carries one pad byte (zero).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "common/bytes.h"

namespace kmx::frame
{

inline constexpr std::array<std::uint8_t, 4> kMarker = {0x51, 0x44, 0x58, 0x34}; // "QDX4"
inline constexpr std::uint8_t kRequest = 0xAA; // configurator to modem
inline constexpr std::uint8_t kAnswer = 0x55;  // modem to configurator
inline constexpr std::size_t kHeaderSize = 6;  // marker + length
inline constexpr std::size_t kOverhead = 10;   // marker, length, direction, command, CRC
inline constexpr std::size_t kSendBufferSize = 4096;
inline constexpr std::size_t kReceiveBufferSize = 4096;
// The largest payload whose request (with its pad byte) still fits the send buffer.
inline constexpr std::size_t kMaxPayload = kSendBufferSize - kOverhead - 1;

// Builds a frame into `out`; returns the number of bytes to send (with the pad byte when
// `withPad` and the length calls for it), or 0 when the frame does not fit `out`.
std::size_t build(std::span<std::uint8_t> out, std::uint8_t direction, std::uint8_t command,
                  ByteView payload, bool withPad);

// A request as the configurator sends it (pad rule applied).
Bytes buildRequest(std::uint8_t command, ByteView payload);
// An answer as a modem sends it (never padded).
Bytes buildAnswer(std::uint8_t command, ByteView payload);

// A frame that passed validation; `payload` points into the block it was found in.
struct Frame {
    std::uint8_t direction = 0;
    std::uint8_t command = 0;
    ByteView payload;
};

// Validates the frame whose length field stands at `lengthPos` in `block` (the byte after
// a marker). Empty when the length is below 2, the frame does not lie wholly within the
// block, or the CRC differs. The direction byte is returned, not checked.
std::optional<Frame> parseAt(ByteView block, std::size_t lengthPos);

// Calls `atMarker(lengthPos)` for every marker in the block, in order. After a marker the
// search goes on one byte after the start of its length field (marker + 5), so a frame
// hidden behind a stray marker byte, or a second frame, is still found.
void scanMarkers(ByteView block, const std::function<void(std::size_t lengthPos)>& atMarker);

} // namespace kmx::frame
