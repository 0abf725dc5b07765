#include <gtest/gtest.h>

#include "common/tests/testbytes.h"
#include "configurator/devicelink/frame_codec.h"

using namespace kmx;

TEST(FrameCodec, KnownRequests)
{
    EXPECT_EQ(frame::buildRequest(0x00, {}),
              test::hex({0x51, 0x44, 0x58, 0x34, 0x02, 0x00, 0xAA, 0x00, 0x7F, 0x10}));
    const Bytes zero = {0x00};
    EXPECT_EQ(frame::buildRequest(0x22, zero),
              test::hex({0x51, 0x44, 0x58, 0x34, 0x03, 0x00, 0xAA, 0x22, 0x00, 0x49, 0x40}));
}

TEST(FrameCodec, PadByteOnRequestsOnly)
{
    struct Case {
        std::size_t payload;
        std::size_t request; // bytes sent for a request
        std::size_t answer;  // bytes of an answer with the same payload
    };
    const Case cases[] = {
        {0, 10, 10},         {5, 15, 15},            // L = 7: 15 bytes, no pad
        {6, 17, 16},                                 // L = 8: 16 bytes, padded
        {14, 25, 24},        {1024 + 6, 1041, 1040}, // a full firmware block
        {512 + 6, 529, 528},                         // a full remote firmware block
        {515, 525, 525},                             // a configuration block write
    };
    for (const auto& c : cases) {
        const Bytes payload(c.payload, 0x5A);
        const Bytes request = frame::buildRequest(0x14, payload);
        EXPECT_EQ(request.size(), c.request) << c.payload;
        EXPECT_EQ(frame::buildAnswer(0x14, payload).size(), c.answer) << c.payload;
        EXPECT_EQ(request[4] | (request[5] << 8), static_cast<int>(c.payload + 2));
    }
    // The 5-byte payload of the table: L = 7, total 15.
    const Bytes five(5, 1);
    EXPECT_EQ(frame::buildRequest(0x34, five).size(), 15u);
}

TEST(FrameCodec, RefusesWhatDoesNotFitTheSendBuffer)
{
    std::array<std::uint8_t, frame::kSendBufferSize> buf{};
    EXPECT_GT(frame::build(buf, frame::kRequest, 1, Bytes(frame::kMaxPayload, 0), true), 0u);
    EXPECT_EQ(frame::build(buf, frame::kRequest, 1, Bytes(frame::kMaxPayload + 1, 0), true), 0u);
}

TEST(FrameCodec, ParsesOnlyWholeValidFrames)
{
    const Bytes payload = {1, 2, 3};
    const Bytes answer = frame::buildAnswer(0x20, payload);
    auto f = frame::parseAt(answer, 4);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->direction, frame::kAnswer);
    EXPECT_EQ(f->command, 0x20);
    EXPECT_EQ(Bytes(f->payload.begin(), f->payload.end()), payload);

    // Cut anywhere: never accepted, never read past the block.
    for (std::size_t n = 0; n < answer.size(); ++n)
        EXPECT_FALSE(frame::parseAt(ByteView(answer.data(), n), 4)) << n;

    Bytes bad = answer;
    bad[8] ^= 0x01; // payload byte
    EXPECT_FALSE(frame::parseAt(bad, 4));
    bad = answer;
    bad[4] = 0xFF; // length past the block
    bad[5] = 0xFF;
    EXPECT_FALSE(frame::parseAt(bad, 4));
    // A length below 2 has no command byte.
    for (int l : {0, 1}) {
        Bytes tiny = {0x51, 0x44, 0x58, 0x34, static_cast<std::uint8_t>(l), 0, 0xFF, 0xFF};
        EXPECT_FALSE(frame::parseAt(tiny, 4));
    }
}

TEST(FrameCodec, ScanFindsMarkersInOrderAndSkipsPastEach)
{
    const Bytes a = frame::buildAnswer(0x01, {});
    Bytes block = {0x00, 0x51}; // garbage and a stray first marker byte
    block.insert(block.end(), a.begin(), a.end());
    block.insert(block.end(), a.begin(), a.end());
    std::vector<std::size_t> found;
    frame::scanMarkers(block, [&](std::size_t pos) { found.push_back(pos); });
    EXPECT_EQ(found, (std::vector<std::size_t>{6, 6 + a.size()}));

    found.clear();
    frame::scanMarkers(ByteView(block.data(), 3), [&](std::size_t pos) { found.push_back(pos); });
    frame::scanMarkers({}, [&](std::size_t pos) { found.push_back(pos); });
    EXPECT_TRUE(found.empty());
}
