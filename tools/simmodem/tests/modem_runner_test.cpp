// The modem on its line in time: frames taken whatever pieces they come in, answers paced as
// a serial line carries them, cut in pieces, and the port dropped after a restart. The clock
// is the test's.
#include <gtest/gtest.h>

#include "common/tests/testbytes.h"
#include "configurator/devicelink/frame_codec.h"
#include "tools/simmodem/frame_reader.h"
#include "tools/simmodem/modem_runner.h"

using namespace kmx;
using namespace kmx::sim;
using kmx::test::concat;

namespace
{

// Takes every complete frame the reader holds at this moment.
std::vector<Bytes> framesOf(FrameReader& r)
{
    std::vector<Bytes> out;
    while (auto f = r.next())
        out.push_back(*f);
    return out;
}

} // namespace

TEST(FrameReader, TakesFramesWhateverThePiecesAndDropsWhatIsNoFrame)
{
    const Bytes a = frame::buildRequest(0x22, Bytes{0});
    const Bytes b = frame::buildRequest(0xD1, Bytes(518, 0x51)); // padded, full of 'Q'
    Bytes badCrc = a;
    // Flipping one bit of the last byte breaks the CRC, so the reader has to skip this frame and
    // still find the frame after it.
    badCrc.back() ^= 1;
    const Bytes strayMarker = {0x51, 0x44, 0x58, 0x34, 0xFF, 0x0F}; // announces 4000 bytes

    struct Case {
        const char* name;
        std::vector<Bytes> pieces;
        std::vector<Bytes> frames;
    };
    // The first case expects b back one byte shorter, because its trailing pad byte is not part of
    // the frame.
    const Case cases[] = {
        {"two frames in one piece", {concat({a, b})}, {a, Bytes(b.begin(), b.end() - 1)}},
        {"a frame cut after every byte",
         [&] {
             std::vector<Bytes> p;
             for (auto x : a)
                 p.push_back(Bytes{x});
             return p;
         }(),
         {a}},
        {"a frame cut in the marker and the length",
         {Bytes(a.begin(), a.begin() + 2), Bytes(a.begin() + 2, a.begin() + 5),
          Bytes(a.begin() + 5, a.end())},
         {a}},
        {"garbage and a broken frame before a frame",
         {concat({Bytes{0, 0x51, 7}, badCrc, a})},
         {a}},
        {"a stray marker with a huge length before a frame", {concat({strayMarker, a})}, {a}},
        {"a first marker byte right before a frame", {concat({Bytes{0x51}, a})}, {a}},
    };
    // Each case gets a fresh reader, and the frames are collected after every piece, so a frame
    // split over pieces shows whether the reader waits for the rest.
    for (const auto& c : cases) {
        FrameReader r;
        std::vector<Bytes> got;
        for (const auto& p : c.pieces) {
            r.add(p);
            auto f = framesOf(r);
            got.insert(got.end(), f.begin(), f.end());
        }
        EXPECT_EQ(got, c.frames) << c.name;
    }
}

TEST(FrameReader, SaysWhatABegunFrameLacksAndGivesItUp)
{
    const Bytes a = frame::buildRequest(0x20, Bytes{1}); // 11 bytes
    FrameReader r;
    r.add(ByteView(a).first(3));
    EXPECT_FALSE(r.next());
    // After three bytes the reader knows the frame only up to its length field, which ends at byte
    // 6.
    EXPECT_EQ(r.missing(), 3u); // to the end of the length field
    r.add(ByteView(a).subspan(3, 4));
    EXPECT_FALSE(r.next());
    // 7 of the 11 bytes are in, so 4 remain.
    EXPECT_EQ(r.missing(), 4u);
    r.dropPartial();
    EXPECT_EQ(r.missing(), 0u);
    // After dropPartial a whole frame parses, with nothing left in front of it.
    r.add(a);
    EXPECT_EQ(framesOf(r), std::vector<Bytes>{a});
}

TEST(ModemRunner, PacesRequestAndAnswerAsASerialLine)
{
    SimModem modem;
    ModemRunner runner(modem, LineSettings{.baud = 19200});
    // At 10 bits per byte, 100 bits at 19200 baud take 5208.3 us, rounded up to 5209.
    const Bytes request = frame::buildRequest(0x00, {}); // 10 bytes: 5209 us at 19200
    const Bytes answer = frame::buildAnswer(0x00, Bytes{1, 0x21, 0, 0, 0x1A}); // 15 bytes
    runner.received(request, 1000);
    EXPECT_TRUE(runner.due(1000).empty());
    ASSERT_TRUE(runner.nextDueUs());
    EXPECT_LE(*runner.nextDueUs(), 1000u + 5209u);
    std::uint64_t t = 1000;
    // No wake-up before the request's last byte has arrived may produce a write.
    while (runner.nextDueUs() && *runner.nextDueUs() <= 1000 + 5208) {
        t = *runner.nextDueUs();
        EXPECT_TRUE(runner.due(t).empty()) << "answered at " << t;
    }
    EXPECT_TRUE(runner.due(1000 + 5208).empty());
    EXPECT_TRUE(runner.due(1000 + 5209).empty()); // the request is complete, no byte out yet

    // The answer's 15 bytes take 7813 us; they come out as the line carries them.
    Bytes out;
    std::size_t writes = 0;
    std::uint64_t last = 0;
    while (auto next = runner.nextDueUs()) {
        last = *next;
        for (const auto& w : runner.due(*next)) {
            out.insert(out.end(), w.begin(), w.end());
            ++writes;
        }
    }
    EXPECT_EQ(out, answer);
    EXPECT_GT(writes, 1u);
    // 15 bytes are 150 bits, 7812.5 us at 19200, rounded up to 7813, so the last piece goes out at
    // 1000 + 5209 + 7813 = 14022.
    EXPECT_EQ(last, 1000u + 5209u + 7813u);
}

TEST(ModemRunner, WritesAnswersInPiecesWithPausesWhenAskedTo)
{
    SimModem modem;
    ModemRunner runner(modem, LineSettings{.chunk = 100, .chunkGapUs = 2000});
    runner.received(frame::buildRequest(0x20, Bytes{0}), 0);
    std::vector<Bytes> writes;
    std::vector<std::uint64_t> times;
    std::uint64_t t = 0;
    for (;;) {
        for (auto& w : runner.due(t)) {
            writes.push_back(w);
            times.push_back(t);
        }
        const auto next = runner.nextDueUs();
        if (!next)
            break;
        t = *next;
    }
    // 526 bytes in pieces of at most 100 make five full pieces and one of 26, at 0, 2000, … 10000
    // us.
    ASSERT_EQ(writes.size(), 6u); // 526 bytes
    Bytes whole;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_LE(writes[i].size(), 100u);
        EXPECT_EQ(times[i], 2000u * i);
        whole.insert(whole.end(), writes[i].begin(), writes[i].end());
    }
    const auto f = frame::parseAt(whole, 4);
    ASSERT_TRUE(f);
    // The payload is a status, the block number, the count and the 512 bytes of the block.
    EXPECT_EQ(f->payload.size(), 516u);
    EXPECT_EQ(whole.size(), 526u);
}

TEST(ModemRunner, AfterARestartTheAnswerGoesOutThenThePortIsDropped)
{
    SimModem modem;
    ModemRunner runner(modem, LineSettings{});
    // A restart request and identify arrive together; only the restart's answer comes out, and
    // identify is lost.
    runner.received(concat({frame::buildRequest(0x04, Bytes{1}), frame::buildRequest(0x00, {})}),
                    0);
    const auto w = runner.due(0);
    EXPECT_EQ(w, std::vector<Bytes>{frame::buildAnswer(0x04, Bytes{0})}) << "identify was lost";
    // The restart is not due at time 0; the port is dropped only after its answer has gone out.
    EXPECT_FALSE(runner.takeRestart(0));
    runner.received(frame::buildRequest(0x00, {}), 50'000); // deaf while restarting
    EXPECT_TRUE(runner.due(50'000).empty());
    ASSERT_TRUE(runner.nextDueUs());
    // A due restart is reported once.
    EXPECT_TRUE(runner.takeRestart(*runner.nextDueUs()));
    EXPECT_FALSE(runner.takeRestart(*runner.nextDueUs()));

    runner.received(frame::buildRequest(0x00, {}), 200'000);
    // Identify afterwards is answered by the bootloader, with 0 as its first byte.
    EXPECT_EQ(runner.due(200'000),
              std::vector<Bytes>{frame::buildAnswer(0x00, Bytes{0, 0x21, 0, 0, 0x1A})});
}

TEST(ModemRunner, GivesUpACutFrameWhenTheLineStaysQuiet)
{
    SimModem modem;
    ModemRunner runner(modem, LineSettings{});
    const Bytes id = frame::buildRequest(0x00, {});
    // 7 of identify's 10 bytes.
    runner.received(ByteView(id).first(7), 0);
    EXPECT_TRUE(runner.due(0).empty());
    ASSERT_TRUE(runner.nextDueUs());
    EXPECT_EQ(*runner.nextDueUs(), ModemRunner::kPartialFrameUs);
    EXPECT_TRUE(runner.due(ModemRunner::kPartialFrameUs).empty());
    // Had the 7 bytes been kept, the new frame would sit behind them; dropping them at
    // kPartialFrameUs lets it be answered.
    runner.received(id, ModemRunner::kPartialFrameUs + 1);
    EXPECT_EQ(runner.due(ModemRunner::kPartialFrameUs + 1).size(), 1u);
}
