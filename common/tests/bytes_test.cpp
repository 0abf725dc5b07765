/*
 * Tests the little-endian reader, writer and builder over fixed buffers, including what happens
 * when a read, write, seek or skip goes past the end.
 */
#include <array>
#include <gtest/gtest.h>

#include "common/bytes.h"

using namespace kmx;

TEST(ByteReader, ReadsLittleEndianInOrder)
{
    const std::array<std::uint8_t, 7> data{0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12};
    ByteReader r(data);
    EXPECT_EQ(r.u8(), 0x01);
    // The bytes 0x34 then 0x12 read as 0x1234: the low byte comes first.
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.u32(), 0x12345678u);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, ReadingPastTheEndFailsAndStaysFailed)
{
    const std::array<std::uint8_t, 3> data{0xFF, 0xFF, 0xFF};
    ByteReader r(data);
    EXPECT_EQ(r.u16(), 0xFFFF);
    EXPECT_EQ(r.u16(), 0u); // one byte left: the read fails, yields zero
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0u); // failed readers stay failed
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.bytes(1).empty());
}

TEST(ByteReader, BytesAndSeekAreBounded)
{
    const std::array<std::uint8_t, 4> data{1, 2, 3, 4};
    ByteReader r(data);
    auto v = r.bytes(4);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[3], 4);
    r.seek(5);
    EXPECT_FALSE(r.ok());

    ByteReader huge(data);
    huge.skip(static_cast<std::size_t>(-1)); // no wrap-around in the bound check
    EXPECT_FALSE(huge.ok());
}

TEST(ByteWriter, WritesAtOffsetsAndRefusesOverrun)
{
    std::array<std::uint8_t, 8> buf{};
    ByteWriter w(buf);
    // seek(2) then u16 puts 00 C2 at offsets 2 and 3, and u32 puts 80 25 00 00 at offsets 4 to 7.
    // This fills the buffer exactly, so the next u8 overruns.
    w.seek(2).u16(0xC200).u32(0x00002580);
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(buf, (std::array<std::uint8_t, 8>{0, 0, 0x00, 0xC2, 0x80, 0x25, 0x00, 0x00}));
    w.u8(1); // past the end
    EXPECT_FALSE(w.ok());
    // The refused write leaves the last byte as it was.
    EXPECT_EQ(buf[7], 0x00);
}

TEST(ByteBuilder, AppendsLittleEndian)
{
    ByteBuilder b;
    // fill(0, 2) adds the two trailing zeros, for nine bytes in all.
    b.u8(0xAA).u16(0x0102).u32(0x03040506).fill(0, 2);
    EXPECT_EQ(b.data(), (Bytes{0xAA, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0, 0}));
}
