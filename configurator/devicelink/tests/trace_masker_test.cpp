// The trace of device traffic hides passwords and PINs, wherever the reads cut the stream.
#include <gtest/gtest.h>

#include "common/hex.h"
#include "configurator/devicelink/frame_codec.h"
#include "configurator/devicelink/trace_masker.h"

using namespace kmx;

namespace
{

// A piece of the stream and the bytes of it that the trace must hide.
struct Piece {
    // The piece's bytes exactly as they enter the stream, which is the pieces concatenated in
    // order.
    Bytes bytes;
    // Offsets counted from the piece's first byte.
    std::vector<std::size_t> hidden;
};

// Block secrets are listed relative to the block's first byte, which sits 11 bytes into a write
// request and 12 into a read answer, so blockSecrets(11) starts at 20, 21.
std::vector<std::size_t> plus(std::size_t base, std::initializer_list<std::size_t> at)
{
    std::vector<std::size_t> out;
    for (const std::size_t a : at)
        out.push_back(base + a);
    return out;
}

// The main block's secrets: PassW 9-10, SMSPass 11-12, SIMPIN 98-102, SIMPIN2 103-107.
std::vector<std::size_t> blockSecrets(std::size_t blockAt)
{
    return plus(blockAt, {9, 10, 11, 12, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107});
}

// The payload is the status (answers only), the block number, 0x00 and 0x02, then 512 patterned
// bytes. Block number 0 is the main block whose secrets are hidden, and any other number leaves
// the frame in plain view.
Bytes block(std::uint8_t number, std::uint8_t status, bool answer)
{
    Bytes payload;
    if (answer)
        payload.push_back(status);
    payload.insert(payload.end(), {number, 0x00, 0x02});
    for (std::size_t i = 0; i < 512; ++i)
        payload.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    return answer ? frame::buildAnswer(0x20, payload) : frame::buildRequest(0x21, payload);
}

// Offset `at` covers hex characters 2*at and 2*at+1, so hidden offset 8 turns characters 16 and 17
// into "**".
std::string expectedText(const std::vector<Piece>& pieces)
{
    std::string text;
    for (const Piece& p : pieces) {
        std::string hex = toHex(p.bytes);
        for (const std::size_t at : p.hidden)
            hex.replace(at * 2, 2, "**");
        text += hex;
    }
    return text;
}

TEST(TraceMasker, SecretsShowAsStarsWhereverTheReadsCutTheStream)
{
    // The password request has an 8-byte head, with marker and length before byte 6, direction at
    // 6 and command at 7. Its two payload bytes therefore lie at offsets 8 and 9.
    const Bytes password = frame::buildRequest(0x25, Bytes{0xE1, 0x10}); // 4321
    const Bytes identify = frame::buildRequest(0x00, {});
    const Bytes writeMain = block(0, 0, false);
    const Bytes readMain = block(0, 0, true);
    // Each row names a case and the pieces whose concatenation forms its stream.
    const struct {
        const char* name;
        std::vector<Piece> pieces;
    } rows[] = {
        {"bytes that are no frame", {{{0x01, 0xAB, 0xFF}, {}}}},
        {"identify request", {{identify, {}}}},
        {"password request", {{password, {8, 9}}}},
        {"password answer", {{frame::buildAnswer(0x25, Bytes{0}), {}}}},
        {"main block written", {{writeMain, blockSecrets(11)}}},
        {"Modbus block written", {{block(1, 0, false), {}}}},
        {"main block read", {{readMain, blockSecrets(12)}}},
        {"Modbus block read", {{block(1, 0, true), {}}}},
        {"read refused for want of the password", {{frame::buildAnswer(0x20, Bytes{4}), {}}}},
        {"monitoring answer", {{frame::buildAnswer(0x22, Bytes(515, 0x25)), {}}}},
        {"head of a write cut off by the end",
         {{Bytes(writeMain.begin(), writeMain.begin() + 9), {}}}},
        {"garbage, a stray marker of any length, then the password",
         {{{0x51, 0x44, 0x58, 0x51, 0x44, 0x58, 0x34, 0xFF, 0xFF, 0xAA, 0x25, 0x00}, {}},
          {{0x51, 0x44, 0x58, 0x34, 0x40, 0x00, 0xAA, 0x22, 0x51}, {}},
          {password, {8, 9}}}},
        {"a block read, then a frame inside a stray one",
         {{readMain, blockSecrets(12)},
          {{0x51, 0x44, 0x58, 0x34, 0x10, 0x00, 0x55, 0x22}, {}},
          {identify, {}},
          {password, {8, 9}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes stream;
        // Cuts are taken at every offset from 0 to 130 within each piece, or up to its full length
        // when shorter. That covers each head and the last main-block secret, at 12 + 107 = 119.
        std::vector<std::size_t> cuts; // every place within a piece's head and secrets
        for (const Piece& p : row.pieces) {
            for (std::size_t i = 0; i <= std::min<std::size_t>(p.bytes.size(), 130); ++i)
                cuts.push_back(stream.size() + i);
            stream.insert(stream.end(), p.bytes.begin(), p.bytes.end());
        }
        const std::string expected = expectedText(row.pieces);

        // The whole stream in one call must already give the expected text.
        EXPECT_EQ(frame::maskedHex(stream), expected);
        // Cut in two, and one byte at a time.
        for (const std::size_t cut : cuts) {
            // A fresh masker for each cut, since a masker carries the held head and hidden
            // positions from one call to the next.
            frame::TraceMasker masker;
            const std::string text = masker.hex(ByteView(stream.data(), cut)) +
                                     masker.hex(ByteView(stream.data() + cut, stream.size() - cut));
            ASSERT_EQ(text, expected) << "cut at " << cut;
        }
        frame::TraceMasker masker;
        std::string text;
        // The hardest split: every byte arrives in a call of its own.
        for (const std::uint8_t b : stream)
            text += masker.hex(ByteView(&b, 1));
        EXPECT_EQ(text, expected);
    }
}

// After clear(), the 9 bytes of a main-block write head are forgotten. The rest of that write,
// whose secrets the head would have hidden, then shows in full.
TEST(TraceMasker, ANewConnectionForgetsTheHeadOfAFrameTheOldOneCut)
{
    const Bytes writeMain = block(0, 0, false);
    frame::TraceMasker masker;
    (void)masker.hex(ByteView(writeMain.data(), 9));
    masker.clear();
    const ByteView rest(writeMain.data() + 9, writeMain.size() - 9);
    EXPECT_EQ(masker.hex(rest), toHex(rest));
}

} // namespace
