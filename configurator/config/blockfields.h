#pragma once
// Helpers shared by the two block codecs (internal to this library).
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/codepage.h"
#include "common/crc16.h"
#include "configurator/config/configimage.h"
#include "configurator/config/editrules.h"

namespace kmx::config::detail
{

inline constexpr std::uint8_t kSignature = 0xAD;

// Converts a field's text as a number; the first failure is kept in status.
class NumberReader
{
public:
    std::int32_t operator()(std::string_view parameter, std::string_view text)
    {
        auto v = UserStrToInt(text);
        if (v)
            return *v;
        if (status)
            status = Failure{BuildError{std::string(parameter), v.error()}};
        return 0;
    }
    BuildResult status;
};

inline void writeHeader(Block& b, std::uint8_t kind)
{
    b.fill(0);
    b[0] = kSignature;
    b[1] = 1;
    b[2] = kind;
    b[3] = 2;
}

// CRC-16/MODBUS over bytes 0..509, low byte first at 510.
inline void writeCrc(Block& b)
{
    putLe16(b.data() + 510, crc16Modbus(ByteView(b.data(), 510)));
}

inline void putText(Block& b, std::size_t offset, std::size_t width, std::string_view utf8)
{
    writeTextField(std::span<std::uint8_t>(b.data() + offset, width), utf8);
}

inline std::string getText(const Block& b, std::size_t offset, std::size_t width)
{
    return readTextField(ByteView(b.data() + offset, width));
}

inline std::uint8_t u8(std::int64_t v)
{
    return static_cast<std::uint8_t>(v);
}
inline std::uint16_t u16(std::int64_t v)
{
    return static_cast<std::uint16_t>(v);
}

} // namespace kmx::config::detail
