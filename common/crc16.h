#pragma once
#include <cstdint>

#include "bytes.h"

namespace kmx
{

// CRC-16/MODBUS: polynomial 0x8005 reflected (0xA001), initial value 0xFFFF, input and
// output reflected, no final XOR; check value 0x4B37 for "123456789". Sent low byte first.
std::uint16_t crc16Modbus(ByteView data, std::uint16_t crc = 0xFFFF);

} // namespace kmx
