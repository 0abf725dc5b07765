#pragma once
// Where the Modbus block keeps its parts. The block codec and the monitoring grid, which
// labels its values with the slave and register of each Modbus row, both read it here.
#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "configurator/config/configimage.h"

namespace kmx::config
{

inline constexpr std::size_t kModbusRowsAt = 4; // 64 rows of kModbusRowSize bytes
inline constexpr std::size_t kModbusRowSize = 6;
inline constexpr std::size_t kModbusTimeoutAt = 388;
inline constexpr std::size_t kModbusSettingsAt = 389; // bit 0 MBEn, bit 1 MBMode
inline constexpr std::size_t kAnalyzerRowsAt = 390;   // 10 rows of 4 bytes

// One Modbus row of the block (index 0..63).
struct ModbusRowBytes {
    std::uint8_t format = 0; // bits 0-1 count - 1, bits 2-3 period code, bits 4-5 data type
    std::uint8_t function = 0;
    std::uint8_t slave = 0; // 0: the row is empty
    std::uint16_t reg = 0;
};

inline ModbusRowBytes modbusRowAt(const Block& modbus, std::size_t index)
{
    const std::uint8_t* r = modbus.data() + kModbusRowsAt + kModbusRowSize * index;
    return {r[0], r[1], r[2], getLe16(r + 3)};
}

// MBEn: the modem polls its Modbus slaves.
inline bool modbusPollingOn(const Block& modbus)
{
    return (modbus[kModbusSettingsAt] & 1) != 0;
}

} // namespace kmx::config
