/*
 * Tests SimModem's answers to single requests: identify in each mode, restarts, unknown commands,
 * fault switches that spoil answers, configuration block reads and writes with their checks, the
 * password gate, the monitoring record moving with the clocks, the event log, the delayed
 * self-test answer and the transparent channel's checks. Each request goes through handleBlock as
 * one whole frame. Bench moves both of the modem's clocks by hand, so every time-dependent answer
 * is fixed.
 */
#include <gtest/gtest.h>

#include "common/crc16.h"
#include "common/hex.h"
#include "configurator/config/modbuslayout.h"
#include "configurator/devicelink/frame_codec.h"
#include "tools/simmodem/live_record.h"
#include "tools/simmodem/sim_modem.h"

using namespace kmx;
using namespace kmx::sim;

namespace
{

Bytes identifyRequest()
{
    return frame::buildRequest(0x00, {});
}

// A modem whose clock the test moves.
struct Bench {
    // Milliseconds of the modem's running clock, moved by the tests.
    std::uint64_t ms = 0;
    // Seconds of the wall clock, from which the monitoring record's network time comes.
    std::int64_t wall = 1'700'000'000; // 2023-11-14 22:13:20 UTC
    SimModem modem;

    // The clock lambdas capture this, so a Bench must not be copied or moved once built.
    explicit Bench(ModemState state = ModemState::fresh(), Faults faults = {})
        : modem(std::move(state), std::move(faults),
                SimModem::Clock{[this] { return ms; }, [this] { return wall; }})
    {
    }

    // The payload of the one answer to a request, or nothing when it was not answered.
    std::optional<Bytes> ask(std::uint8_t command, Bytes payload = {})
    {
        const auto writes = modem.handleBlock(frame::buildRequest(command, payload));
        if (writes.empty())
            return std::nullopt;
        // A request answered with more than one write fails the test here.
        EXPECT_EQ(writes.size(), 1u);
        const auto f = frame::parseAt(writes[0], 4);
        EXPECT_TRUE(f && f->command == command && f->direction == frame::kAnswer);
        return f ? Bytes(f->payload.begin(), f->payload.end()) : Bytes{};
    }
};

// Write payload: block number, the 16-bit count 512 (bytes 0x00 0x02, little-endian), then the 512
// bytes.
Bytes writeRequest(std::uint8_t number, const config::Block& block)
{
    ByteBuilder b;
    b.u8(number).u16(512).bytes(block);
    return b.take();
}

config::Block withCrc(config::Block b)
{
    // The last two of the 512 bytes hold the CRC16/Modbus of the first 510, little-endian; a write
    // whose CRC does not fit is refused.
    putLe16(b.data() + 510, crc16Modbus(ByteView(b.data(), 510)));
    return b;
}

} // namespace

TEST(SimModem, AnswersIdentifyAsApplicationOrBootloader)
{
    SimModem app;
    auto w = app.handleBlock(identifyRequest());
    ASSERT_EQ(w.size(), 1u);
    // The application answers identify with 1 as its first byte.
    EXPECT_EQ(w[0], frame::buildAnswer(0x00, Bytes{1, 0x21, 0, 0, 0x1A}));

    ModemState bootState;
    bootState.mode = 0;
    bootState.type = 0x0A;
    bootState.bootVersion = 0x13;
    SimModem boot(bootState);
    w = boot.handleBlock(identifyRequest());
    ASSERT_EQ(w.size(), 1u);
    // In the bootloader the first byte is 0 and the second follows bootVersion.
    EXPECT_EQ(w[0], frame::buildAnswer(0x00, Bytes{0, 0x13, 0, 0, 0x0A}));
}

TEST(SimModem, RestartSwitchesTheMode)
{
    SimModem m;
    auto w = m.handleBlock(frame::buildRequest(0x04, Bytes{1}));
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], frame::buildAnswer(0x04, Bytes{0}));
    EXPECT_EQ(m.state().mode, 0);
    // The answer comes out in the mode the request switched to, and restartRequested stays set for
    // the runner to act on.
    EXPECT_TRUE(m.state().restartRequested);
    m.handleBlock(frame::buildRequest(0x04, Bytes{0}));
    EXPECT_EQ(m.state().mode, 1);
}

TEST(SimModem, IgnoresAnswersAndReportsUnknownCommands)
{
    SimModem m;
    // A frame in the answer direction gets no reply at all.
    EXPECT_TRUE(m.handleBlock(frame::buildAnswer(0x00, {})).empty()); // not a request
    const auto w = m.handleBlock(frame::buildRequest(0x77, {}));
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], frame::buildAnswer(0xFF, Bytes{1}));
}

TEST(SimModem, FaultModesSpoilTheAnswers)
{
    const Bytes good = frame::buildAnswer(0x00, Bytes{1, 0x21, 0, 0, 0x1A});
    struct Case {
        const char* name;
        Faults faults;
        std::size_t writes;
        std::size_t bytes;
        bool parses; // the answer is still a valid frame at offset 4 of the first write
    };
    const Case cases[] = {
        {"silent", {.silent = true}, 0, 0, false},
        {"garbage", {.garbage = true}, 1, good.size() + 5, false},
        {"bad crc", {.badCrc = true}, 1, good.size(), false},
        {"double", {.doubleFrame = true}, 1, 2 * good.size(), true},
        {"split", {.splitFrame = true}, 2, good.size(), false},
        {"dropped", {.dropAnswers = {0x00}}, 0, 0, false},
        {"other dropped", {.dropAnswers = {0x22}}, 1, good.size(), true},
    };
    for (const auto& c : cases) {
        SimModem m({}, c.faults);
        const auto w = m.handleBlock(identifyRequest());
        // garbage adds 5 bytes; double puts two frames into one write; split cuts one frame over
        // two writes; dropAnswers silences only the commands it lists.
        ASSERT_EQ(w.size(), c.writes) << c.name;
        std::size_t total = 0;
        for (const auto& b : w)
            total += b.size();
        EXPECT_EQ(total, c.bytes) << c.name;
        if (!w.empty())
            EXPECT_EQ(frame::parseAt(w[0], 4).has_value(), c.parses) << c.name;
    }
}

TEST(SimModem, ReadsAndWritesBothConfigurationBlocks)
{
    Bench b;
    const ModemState& s = b.modem.state();
    for (std::uint8_t number : {0, 1}) {
        const auto a = b.ask(0x20, {number});
        ASSERT_TRUE(a);
        ASSERT_EQ(a->size(), 4u + 512);
        // Read answer: status 0, the block number, then the count 512 as 0x00 0x02.
        EXPECT_EQ(Bytes(a->begin(), a->begin() + 4), (Bytes{0, number, 0x00, 0x02}));
        const config::Block& held = number == 0 ? s.main : s.modbus;
        EXPECT_TRUE(std::equal(held.begin(), held.end(), a->begin() + 4));
    }

    config::Block changed = s.modbus;
    changed[config::kModbusTimeoutAt] = 77;
    changed = withCrc(changed);
    // A write is answered with status 0 and the block number, and replaces the held block.
    EXPECT_EQ(b.ask(0x21, writeRequest(1, changed)), (Bytes{0, 1}));
    EXPECT_EQ(s.modbus, changed);

    config::Block spoilt = changed;
    spoilt[config::kModbusTimeoutAt] = 78;     // CRC no longer fits
    // A fitting CRC is not enough: the block's kind must match its number.
    config::Block wrongKind = withCrc(s.main); // a main block offered as block 1
    struct Case {
        const char* name;
        std::uint8_t command;
        Bytes payload;
        Bytes answer;
    };
    // A refusal answers status 2 for content and 3 for length, and echoes the block number when
    // the request carried one.
    const Case refused[] = {
        {"bad crc", 0x21, writeRequest(1, spoilt), {2, 1}},
        {"wrong kind", 0x21, writeRequest(1, wrongKind), {2, 1}},
        {"block 2", 0x21, writeRequest(2, changed), {2, 2}},
        {"short write", 0x21, {1, 0x00, 0x02, 0xAD}, {3, 1}},
        {"count 511",
         0x21,
         [&] {
             // Bytes 1 and 2 are the count: 0x01FF is 511, one short of 512.
             auto p = writeRequest(1, changed);
             p[1] = 0xFF;
             p[2] = 1;
             return p;
         }(),
         {3, 1}},
        {"read block 2", 0x20, {2}, {2, 2}},
        {"read without block", 0x20, {}, {3}},
    };
    for (const auto& c : refused)
        EXPECT_EQ(b.ask(c.command, c.payload), c.answer) << c.name;
    // None of the refused writes changed the held block.
    EXPECT_EQ(s.modbus, changed);
}

TEST(SimModem, PasswordGuardsReadsWritesAndRestartsOnly)
{
    ModemState state = ModemState::fresh();
    state.password = 4321;
    Bench b(state);
    const Bytes block0 = writeRequest(0, b.modem.state().main);
    // While locked, reads, writes and restarts answer status 4 and nothing else; monitoring, the
    // event log and the transparent channel still work.
    EXPECT_EQ(b.ask(0x20, {0}), (Bytes{4}));
    EXPECT_EQ(b.ask(0x21, block0), (Bytes{4, 0}));
    EXPECT_EQ(b.ask(0x04, {0}), (Bytes{4}));
    EXPECT_EQ(b.ask(0x22, {0}).value().at(0), 0);
    EXPECT_EQ(b.ask(0x29, {1}).value().at(0), 4); // the start-up events
    EXPECT_EQ(b.ask(0x34, {1, 0x80, 0x25, 0, 0}), (Bytes{0}));

    // The password goes as 16-bit little-endian: 0xE2, 0x10 is 0x10E2.
    EXPECT_EQ(b.ask(0x25, {0xE2, 0x10}), (Bytes{2})); // 4322
    EXPECT_EQ(b.ask(0x29, {1}), (Bytes{1, 40}));      // wrong password
    EXPECT_EQ(b.ask(0x20, {0}).value().at(0), 4);

    EXPECT_EQ(b.ask(0x25, {0xE1, 0x10}), (Bytes{0})); // 4321
    EXPECT_EQ(b.ask(0x20, {0}).value().at(0), 0);
    EXPECT_EQ(b.ask(0x21, block0), (Bytes{0, 0}));
    EXPECT_EQ(b.ask(0x04, {0}), (Bytes{0}));
    // The restart locks the modem again.
    EXPECT_EQ(b.ask(0x20, {0}), (Bytes{4})); // asked again after the restart

    Bench open; // no password set: 0x25 is accepted whatever it carries
    EXPECT_EQ(open.ask(0x25, {9, 9}), (Bytes{0}));
    // A one-byte password is the wrong length even when no password is set.
    EXPECT_EQ(open.ask(0x25, {9}), (Bytes{3}));
}

TEST(SimModem, MonitoringRecordMovesAndFollowsTheModbusRows)
{
    ModemState state = ModemState::fresh();
    state.runningAtStart = 90000;
    Bench b(state);
    auto record = [&] {
        const auto a = b.ask(0x22, {0});
        EXPECT_EQ(Bytes(a->begin(), a->begin() + 3), (Bytes{0, 0x00, 0x02}));
        monitoring::RecordBuffer buf{};
        EXPECT_TRUE(monitoring::takeMonitoringAnswer(buf, *a));
        return monitoring::decodeRecord(buf);
    };
    const auto first = record();
    // 61.5 s on the running clock adds 61 whole seconds: running time goes from 90000 to 90061.
    b.ms = 61'500;
    b.wall += 61;
    const auto second = record();

    EXPECT_EQ(first.imei, "866104058312345");
    EXPECT_EQ(first.deviceId, 1234);
    EXPECT_EQ(first.deviceType, 0x1A);
    EXPECT_EQ(first.runningSeconds, 90000u);
    EXPECT_EQ(second.runningSeconds, 90061u);
    EXPECT_EQ(first.networkTime, (monitoring::NetworkTime{2023, 11, 14, 22, 13, 20}));
    // 61 seconds past minute 13, second 20 lands in minute 14.
    EXPECT_EQ(second.networkTime.minute, 14);
    EXPECT_NE(first.signal, second.signal);
    EXPECT_NE(first.supplyMillivolts, second.supplyMillivolts);
    EXPECT_NE(first.temperature, second.temperature);
    EXPECT_NE(first.inputs, second.inputs);

    // The default configuration's rows: signed 16-bit, unsigned 32-bit, float, signed
    // 32-bit, unsigned 16-bit; rows without a slave are not shown.
    using E = monitoring::ModbusEntry;
    // The sixth row has no slave, so it is hidden.
    const std::pair<E::Kind, bool> expected[] = {{E::Signed, true},   {E::Unsigned, false},
                                                 {E::Float, false},   {E::Signed, false},
                                                 {E::Unsigned, true}, {E::Hidden, false}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(first.entries[i].kind(), expected[i].first) << i;
        if (expected[i].first != E::Hidden)
            EXPECT_EQ(first.entries[i].is16Bit(), expected[i].second) << i;
    }
    EXPECT_EQ(first.entries[63].kind(), E::Hidden);
    // The float row's value changes with time.
    EXPECT_NE(first.entries[2].value, second.entries[2].value);
    bool stale = false;
    bool current = false;
    // Among the five shown rows, some are marked current and some stale.
    for (std::size_t i = 0; i < 5; ++i)
        (first.entries[i].current() ? current : stale) = true;
    EXPECT_TRUE(stale && current);
}

TEST(SimModem, EventLogCarriesQueuedEventsOnce)
{
    Bench b;
    // A count byte, then the queued event codes; the first read carries the start-up events, and a
    // second read gives {0}, so each event is reported once.
    EXPECT_EQ(b.ask(0x29, {1}), (Bytes{4, 1, 10, 12, 16}));
    EXPECT_EQ(b.ask(0x29, {1}), (Bytes{0}));
    const auto modbus = b.modem.state().modbus;
    // Writing the held block back unchanged still counts as a configuration change.
    EXPECT_EQ(b.ask(0x21, writeRequest(1, modbus)), (Bytes{0, 1}));
    b.ms = 60'000;
    EXPECT_EQ(b.ask(0x29, {1}), (Bytes{2, 5, 23})); // configuration changed, time synchronised
    EXPECT_EQ(b.ask(0x04, {0}), (Bytes{0}));
    // The restart queues its own events.
    EXPECT_EQ(b.ask(0x29, {1}), (Bytes{2, 4, 1}));
}

TEST(SimModem, SelfTestFinishesOnItsOwnASecondLater)
{
    Bench b;
    // The self-test is acknowledged with 0 at once; its result comes 1000 ms later.
    EXPECT_EQ(b.ask(0xC0), (Bytes{0}));
    b.ms = 999;
    // At 999 ms nothing is pending yet.
    EXPECT_TRUE(b.modem.pendingWrites().empty());
    b.ms = 1000;
    const auto w = b.modem.pendingWrites();
    ASSERT_EQ(w.size(), 1u);
    // The result payload: 1, four zero bytes, the IMEI's digits and a closing zero.
    Bytes expected{1, 0, 0, 0, 0};
    for (char c : std::string("866104058312345"))
        expected.push_back(static_cast<std::uint8_t>(c));
    expected.push_back(0);
    EXPECT_EQ(w[0], frame::buildAnswer(0xC0, expected));
    // The result is delivered only once.
    EXPECT_TRUE(b.modem.pendingWrites().empty());
}

TEST(SimModem, TransparentChannelTakesKnownPortsAndSpeeds)
{
    struct Case {
        Bytes payload;
        std::uint8_t status;
    };
    // Payload: a port number, then the speed as 32-bit little-endian: 0x2580 is 9600, 0x0001C200
    // is 115200 and 0x012C is 300; an unknown port or speed answers 2, a four-byte payload answers
    // 3.
    const Case cases[] = {
        {{0, 0x80, 0x25, 0, 0}, 0}, // GSM, 9600
        {{4, 0x00, 0xC2, 1, 0}, 0}, // RF2, 115200
        {{5, 0x80, 0x25, 0, 0}, 2}, // no such port
        {{1, 0x2C, 0x01, 0, 0}, 2}, // 300
        {{1, 0x01, 0xC2, 1, 0}, 2}, // 115201
        {{1, 0x80, 0x25, 0}, 3},    // short
    };
    for (const auto& c : cases) {
        Bench b;
        EXPECT_EQ(b.ask(0x34, c.payload), (Bytes{c.status})) << toHex(c.payload);
    }
}
