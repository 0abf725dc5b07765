#include <gtest/gtest.h>

#include "common/crc16.h"
#include "common/hex.h"

using namespace kmx;

TEST(Crc16Modbus, MatchesPublishedVectors)
{
    struct Case {
        Bytes data;
        std::uint16_t crc;
    };
    const Case cases[] = {
        {Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37}, // catalogue check value
        {Bytes{}, 0xFFFF},
        // Modbus RTU "read holding registers" request 01 03 00 00 00 0A -> C5 CD
        {Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, 0xCDC5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(crc16Modbus(c.data), c.crc) << toHex(c.data);
}

TEST(Crc16Modbus, DeviceRequestsCarryTheirPrintedChecksums)
{
    // Identify request: 51 44 58 34 02 00 AA 00 | 7F 10; monitoring request: ... AA 22 00 | 49 40.
    // The checksum covers the bytes from the direction byte on.
    EXPECT_EQ(crc16Modbus(Bytes{0xAA, 0x00}), 0x107F);
    EXPECT_EQ(crc16Modbus(Bytes{0xAA, 0x22, 0x00}), 0x4049);
}

TEST(Crc16Modbus, CanRunInPieces)
{
    Bytes all{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    auto first = crc16Modbus(ByteView(all).first(4));
    EXPECT_EQ(crc16Modbus(ByteView(all).subspan(4), first), 0x4B37);
}

TEST(Hex, TwoUpperCaseDigitsPerByteWithoutSeparators)
{
    EXPECT_EQ(toHex(Bytes{0x51, 0x44, 0x58, 0x34, 0x00, 0xAB, 0xFF}), "51445834"
                                                                      "00ABFF");
    EXPECT_EQ(toHex(Bytes{}), "");
}
