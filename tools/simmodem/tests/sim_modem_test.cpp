#include <gtest/gtest.h>

#include "configurator/devicelink/frame_codec.h"
#include "tools/simmodem/sim_modem.h"

using namespace kmx;
using namespace kmx::sim;

namespace
{
Bytes identifyRequest()
{
    return frame::buildRequest(0x00, {});
}
} // namespace

TEST(SimModem, AnswersIdentifyAsApplicationOrBootloader)
{
    SimModem app;
    auto w = app.handleBlock(identifyRequest());
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], frame::buildAnswer(0x00, Bytes{1, 0x21, 0, 0, 0x1A}));

    SimModem boot(ModemState{0, 0x0A, 0x13});
    w = boot.handleBlock(identifyRequest());
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], frame::buildAnswer(0x00, Bytes{0, 0x13, 0, 0, 0x0A}));
}

TEST(SimModem, RestartSwitchesTheMode)
{
    SimModem m;
    auto w = m.handleBlock(frame::buildRequest(0x04, Bytes{1}));
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], frame::buildAnswer(0x04, Bytes{0}));
    EXPECT_EQ(m.state().mode, 0);
    EXPECT_TRUE(m.state().restartRequested);
    m.handleBlock(frame::buildRequest(0x04, Bytes{0}));
    EXPECT_EQ(m.state().mode, 1);
}

TEST(SimModem, IgnoresAnswersAndReportsUnknownCommands)
{
    SimModem m;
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
    };
    for (const auto& c : cases) {
        SimModem m({}, c.faults);
        const auto w = m.handleBlock(identifyRequest());
        ASSERT_EQ(w.size(), c.writes) << c.name;
        std::size_t total = 0;
        for (const auto& b : w)
            total += b.size();
        EXPECT_EQ(total, c.bytes) << c.name;
        if (!w.empty())
            EXPECT_EQ(frame::parseAt(w[0], 4).has_value(), c.parses) << c.name;
    }
}
