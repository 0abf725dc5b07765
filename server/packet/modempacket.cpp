/*
 * Frames modem packets and checks framed ones. The check byte is the XOR of every byte before it,
 * and appendTo and isValid compute it with the same xorOf over header and payload.
 */
#include "modempacket.h"

#include <algorithm>
#include <stdexcept>

namespace kmx::ModemPacket
{

std::uint8_t xorOf(ByteView bytes)
{
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes)
        x ^= b;
    return x;
}

void appendTo(Bytes& out, std::uint8_t type, ByteView payload)
{
    // The length field is 16 bits, so a larger size would be cut short on the wire.
    if (payload.size() > 0xFFFF)
        throw std::length_error("modem packet payload above 65535 bytes");
    const std::size_t start = out.size();
    out.resize(start + kOverhead + payload.size());
    std::uint8_t* p = out.data() + start;
    p[0] = type;
    putLe16(p + 1, static_cast<std::uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), p + kHeaderSize);
    // Type 1 with payload {0x41} has header 01 01 00, and its check byte is 01^01^00^41 = 0x41.
    p[kHeaderSize + payload.size()] = xorOf(ByteView(p, kHeaderSize + payload.size()));
}

Bytes encode(std::uint8_t type, ByteView payload)
{
    Bytes out;
    out.reserve(kOverhead + payload.size());
    appendTo(out, type, payload);
    return out;
}

bool isValid(ByteView packet)
{
    if (packet.size() < kOverhead)
        return false;
    const std::size_t len = getLe16(packet.data() + 1);
    // The size must match exactly: trailing bytes make the packet invalid.
    if (packet.size() != kOverhead + len)
        return false;
    return xorOf(packet.first(kHeaderSize + len)) == packet[kHeaderSize + len];
}

} // namespace kmx::ModemPacket
