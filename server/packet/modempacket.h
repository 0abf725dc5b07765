#pragma once
// Modem packet, the only format on a modem connection, in both directions:
//   offset 0      type (1 byte)
//   offset 1      payload length L (unsigned 16-bit, little-endian)
//   offset 3      payload (L bytes)
//   offset 3 + L  check byte: XOR of the bytes at offsets 0 to 2 + L
#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace kmx
{

enum PacketType : std::uint8_t {
    PacketIdentify = 0, // modem to server: identification record
    PacketData = 1,     // both ways: the modem's serial data, passed on unchanged
    PacketSignal = 2,   // modem to server: first byte is the signal quality (CSQ)
};

namespace ModemPacket
{

constexpr std::size_t kHeaderSize = 3;
constexpr std::size_t kOverhead = 4; // header and check byte
// One read of the modem side takes 1024 bytes, so a packet carries at most 1020.
constexpr std::size_t kMaxPayload = 1020;
constexpr std::size_t kMaxPacket = kMaxPayload + kOverhead;

std::uint8_t xorOf(ByteView bytes);

// The whole packet. A payload above 65535 bytes cannot be framed: the caller splits.
Bytes encode(std::uint8_t type, ByteView payload);
// Appends the packet to out (no allocation when out has room).
void appendTo(Bytes& out, std::uint8_t type, ByteView payload);

// Checks one complete packet: length field against the size, and the check byte.
bool isValid(ByteView packet);

} // namespace ModemPacket
} // namespace kmx
