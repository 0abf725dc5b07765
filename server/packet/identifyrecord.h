#pragma once
// Identification record, the payload of a PacketIdentify (75 bytes). Offsets below are
// payload offsets; the packet adds 3.
//   0  reserved            1  device kind (10 = "KMX 232(485)")
//   2  serial (u16)        4  name (16)          20 IMEI (16)
//   36 signal quality      37 firmware major     38 firmware minor (u16)
//   40 firmware build (u16)                      42 number1 (16)
//   58 number2 (16)        74 keep-alive half period K, seconds
// Texts are Windows-1251 on the wire and UTF-8 here; each ends at its first zero byte.
#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace kmx
{

struct IdentifyRecord {
    static constexpr std::size_t kSize = 75;
    static constexpr std::uint8_t kKindKmx = 10;

    std::uint8_t kind = 0;
    std::uint16_t serial = 0;
    std::string name;
    std::string imei;
    std::uint8_t signalQuality = 0;
    std::uint8_t fwMajor = 0;
    std::uint16_t fwMinor = 0;
    std::uint16_t fwBuild = 0;
    std::string number1;
    std::string number2;
    std::uint8_t halfPeriod = 0;

    // "KMX 232(485)" for kind 10, "unknown" otherwise.
    std::string typeText() const;
    // "%02d.%04d.%04d": 3, 7, 0 give "03.0007.0000".
    std::string firmwareText() const;

    // A field that lies beyond the payload counts as zero.
    static IdentifyRecord decode(ByteView payload);
    Bytes encode() const;
};

} // namespace kmx
