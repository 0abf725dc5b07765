// Frames out of a stream that cuts them anywhere (TCP).
#include <gtest/gtest.h>

#include "configurator/devicelink/frame_reassembler.h"

using namespace kmx;
using frame::FrameReassembler;

namespace
{

// Byte i is seed + 7·i, truncated to eight bits, so payloads differ by seed and by position. For
// example, seed 3 gives 3, 10, 17, … and wraps past 255.
Bytes payloadOf(std::size_t n, std::uint8_t seed)
{
    Bytes p(n);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<std::uint8_t>(seed + i * 7);
    return p;
}

// Joins the parts in order into one stream. An empty list gives an empty vector.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Feeds `stream` in pieces of `piece` bytes (0: at once) and collects the frames handed out.
struct Output {
    // Copies of the frames handed out, in the order the reassembler handed them out.
    std::vector<Bytes> frames;
    // Largest buffered() value seen after any feed call, checked against the bound.
    std::size_t maxBuffered = 0;
};

// Feeds the stream one piece at a time. An empty stream makes no feed call at all.
Output feedInPieces(FrameReassembler& r, const Bytes& stream, std::size_t piece)
{
    Output run;
    // A piece of 0 means a single read of the whole stream. A 1041-byte stream in pieces of 100
    // becomes ten reads of 100 and one of 41.
    const std::size_t step = piece ? piece : stream.size();
    for (std::size_t at = 0; at < stream.size(); at += step) {
        // Clips the last piece so the view never runs past the end of the stream.
        const std::size_t n = std::min(step, stream.size() - at);
        r.feed(ByteView(stream.data() + at, n),
               [&](ByteView f) { run.frames.emplace_back(f.begin(), f.end()); });
        // Sampled after each read, so this is what stays held between reads.
        run.maxBuffered = std::max(run.maxBuffered, r.buffered());
    }
    return run;
}

} // namespace

// Every cut from 1 to size−1: the first part alone must give nothing, and the second part must
// give the one whole frame and leave nothing held.
TEST(FrameReassembler, AFrameCutAtEveryPositionComesOutWhole)
{
    const Bytes block = frame::buildAnswer(0x20, payloadOf(516, 3)); // a configuration block
    for (std::size_t cut = 1; cut < block.size(); ++cut) {
        FrameReassembler r;
        std::vector<Bytes> out;
        auto take = [&](ByteView f) { out.emplace_back(f.begin(), f.end()); };
        r.feed(ByteView(block.data(), cut), take);
        EXPECT_TRUE(out.empty()) << cut;
        r.feed(ByteView(block.data() + cut, block.size() - cut), take);
        ASSERT_EQ(out.size(), 1u) << cut;
        EXPECT_EQ(out[0], block);
        EXPECT_EQ(r.buffered(), 0u);
    }
}

TEST(FrameReassembler, LargeFramesInSmallPiecesAndSeveralFramesInOneRead)
{
    // A request with 1030 payload bytes has length 1032 and an even total, so it gets the pad
    // byte, which makes 1041 bytes.
    const Bytes firmware = frame::buildRequest(0x13, payloadOf(1030, 9)); // 1041 bytes
    const Bytes config = frame::buildAnswer(0x20, payloadOf(516, 1));
    const Bytes eventLog = frame::buildAnswer(0x29, Bytes{2, 1, 10});
    const Bytes record = frame::buildAnswer(0x22, payloadOf(515, 5));
    ASSERT_EQ(firmware.size(), 1041u);
    const Bytes stream = concat({firmware, config, eventLog, record, eventLog});
    // One read, single bytes, an odd piece size, and pieces near a firmware block.
    for (const std::size_t piece : {0u, 1u, 7u, 100u, 1024u}) {
        FrameReassembler r;
        const Output run = feedInPieces(r, stream, piece);
        ASSERT_EQ(run.frames.size(), 5u) << piece;
        // The pad byte of the request is not part of its frame; every other byte is.
        EXPECT_EQ(run.frames[0], Bytes(firmware.begin(), firmware.end() - 1));
        EXPECT_EQ(run.frames[1], config);
        EXPECT_EQ(run.frames[2], eventLog);
        EXPECT_EQ(run.frames[3], record);
        EXPECT_EQ(run.frames[4], eventLog);
        // A whole piece may be appended before frames are taken out, so the bound is one frame
        // plus one piece.
        EXPECT_LE(run.maxBuffered, FrameReassembler::kMaxFrame + (piece ? piece : stream.size()));
    }
}

TEST(FrameReassembler, GarbageAndStrayMarkersNeverHoldBackOrForgeAFrame)
{
    const Bytes good = frame::buildAnswer(0x00, Bytes{1, 0x21, 0, 0, 0x1A});
    Bytes corrupted = frame::buildAnswer(0x29, Bytes{1, 4});
    // Flipping the last byte makes this frame fail validation even though its marker and length
    // are intact.
    corrupted.back() ^= 0xFF;
    const Bytes strayShort = {'Q', 'D', 'X', '4', 0x01, 0x00};      // length below 2
    const Bytes strayHuge = {'Q', 'D', 'X', '4', 0xFF, 0xFF, 0x55}; // longer than any frame
    const Bytes strayWaiting = {'Q', 'D', 'X', '4', 0x00, 0x08, 0x55, 0x01}; // 2 KB to come
    const Bytes noise = payloadOf(300, 0x80);
    struct Case {
        const char* name;
        Bytes stream;
        std::size_t frames;
    };
    const Case cases[] = {
        {"noise before", concat({noise, good}), 1},
        {"corrupted before", concat({corrupted, good}), 1},
        {"short length before", concat({strayShort, good}), 1},
        {"huge length before", concat({strayHuge, good}), 1},
        {"incomplete stray before", concat({strayWaiting, good, good}), 2},
        {"marker cut at the end", concat({good, Bytes{'Q', 'D', 'X'}}), 1},
    };
    // Each case is fed whole, in single bytes, and in 5-byte pieces. Every frame handed out must
    // equal `good`, so nothing from a bad prefix is handed out as a frame.
    for (const Case& c : cases)
        for (const std::size_t piece : {0u, 1u, 5u}) {
            FrameReassembler r;
            const Output run = feedInPieces(r, c.stream, piece);
            ASSERT_EQ(run.frames.size(), c.frames) << c.name << " " << piece;
            for (const Bytes& f : run.frames)
                EXPECT_EQ(f, good) << c.name;
        }
}

TEST(FrameReassembler, TheBufferStaysBoundedAndClearStopsTheRead)
{
    FrameReassembler r;
    // Noise alone keeps at most the three bytes that may begin a marker.
    const Output noise = feedInPieces(r, payloadOf(100000, 0x80), 1024);
    EXPECT_TRUE(noise.frames.empty());
    // Only a possible partial marker is kept, so unmarked input never grows the buffer.
    EXPECT_LE(r.buffered(), 3u);
    // A marker announcing the largest frame waits for it, never for more.
    Bytes waiting = {'Q', 'D', 'X', '4', 0xF8, 0x0F};
    const Output held = feedInPieces(r, concat({waiting, payloadOf(20000, 0x81)}), 1024);
    EXPECT_TRUE(held.frames.empty());
    EXPECT_LE(held.maxBuffered, FrameReassembler::kMaxFrame + 1024);

    // Calling clear() from inside the handler ends the current feed. Of three frames in one read,
    // only the first is handled and nothing stays buffered.
    FrameReassembler c;
    const Bytes one = frame::buildAnswer(0x29, Bytes{0});
    int handled = 0;
    c.feed(concat({one, one, one}), [&](ByteView) {
        ++handled;
        c.clear();
    });
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(c.buffered(), 0u);
}

// The serial port's receive buffer: bounded while bytes come without a pause, keeping what
// can still begin a frame.
#include "configurator/devicelink/receive_buffer.h"

namespace
{

using kmx::ReceiveBuffer;

TEST(ReceiveBufferTest, StaysBoundedAndKeepsWhatCanStillBeAFrame)
{
    // This answer frame is appended either before or after the long run of junk.
    const Bytes frame = frame::buildAnswer(0x22, payloadOf(515, 3));
    const Bytes junk = payloadOf(4096, 0x60); // no marker: 0x60 + i * 7 never spells "QDX4"
    const struct {
        const char* name;
        std::size_t junkReads;
        bool frameLast;
    } rows[] = {
        {"a frame alone is untouched", 0, true},
        {"a frame after a long stream survives", 300, true},
        {"a stream after a frame: the stream's end is kept", 300, false},
    };
    // The rows cover a frame alone, a frame after 300 reads of 4096 junk bytes, and a frame
    // followed by that junk.
    for (const auto& row : rows) {
        ReceiveBuffer buffer;
        // Counts every byte appended, so kept bytes plus dropped bytes can be checked against it.
        std::uint64_t total = 0;
        if (!row.frameLast) {
            buffer.append(frame);
            total += frame.size();
        }
        for (std::size_t i = 0; i < row.junkReads; ++i) {
            buffer.append(junk);
            total += junk.size();
            // The bound must hold after every append, not only at the end.
            ASSERT_LE(buffer.size(), ReceiveBuffer::kBound) << row.name;
        }
        if (row.frameLast) {
            buffer.append(frame);
            total += frame.size();
        }
        ASSERT_LE(buffer.size(), ReceiveBuffer::kBound) << row.name;
        const std::uint64_t dropped = buffer.takeDropped();
        EXPECT_EQ(dropped + buffer.size(), total) << row.name; // every byte kept or counted
        // takeDropped() resets its count, so a second call right after the first returns 0.
        EXPECT_EQ(buffer.takeDropped(), 0u);                   // counted once
        const Bytes block = buffer.take(frame::kReceiveBufferSize);
        const bool found =
            std::search(block.begin(), block.end(), frame.begin(), frame.end()) != block.end();
        // Appended last, the frame survives. Appended first, the junk that follows pushes it out,
        // because the buffer keeps the stream's end.
        EXPECT_EQ(found, row.frameLast) << row.name;
        if (row.junkReads == 0)
            EXPECT_EQ(dropped, 0u);
    }

    // One read larger than the bound keeps its end; discard() counts what is left.
    ReceiveBuffer buffer;
    // Three times the bound in a single append.
    buffer.append(Bytes(3 * ReceiveBuffer::kBound, 0x11));
    EXPECT_LE(buffer.size(), ReceiveBuffer::kBound);
    buffer.discard();
    EXPECT_EQ(buffer.size(), 0u);
    // Both what the append cut off and what discard() removed are counted, which is 3·kBound in
    // all.
    EXPECT_EQ(buffer.takeDropped(), 3 * ReceiveBuffer::kBound);
}

} // namespace
