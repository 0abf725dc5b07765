/*
 * Tests DeviceLink wired to the fake transport, port list and recording view from fakes.h: sending
 * only to a present modem port, sending through a remote callback instead of the port, what a
 * write error ends, the hex trace, the three-tick quiet time before a receive block is parsed, how
 * a block with several, broken or foreign frames is dispatched, which answers show a message
 * instead of reaching a handler, and the status and model texts. Each test starts with one plain
 * port and one modem port listed and a presence check already done.
 */
#include <gtest/gtest.h>

#include "common/tests/testbytes.h"
#include "configurator/devicelink/device_link.h"
#include "configurator/devicelink/device_texts.h"
#include "configurator/devicelink/frame_codec.h"
#include "configurator/shell/lang/language_file.h"
#include "fakes.h"

using namespace kmx;
using kmx::test::concat;
using kmx::test::FakePorts;
using kmx::test::FakeTransport;
using kmx::test::RecordingView;

namespace
{

// Builds an answer frame as the device sends it, ready to feed into the link.
Bytes answer(std::uint8_t command, Bytes payload)
{
    return frame::buildAnswer(command, payload);
}

class DeviceLinkTest : public ::testing::Test, protected test::LinkRig
{
protected:
    // The presence check runs after both ports are listed, so the link already knows the modem
    // port before any test opens it.
    DeviceLinkTest() : LinkRig("english")
    {
        ports.add("/dev/ttyS0");
        ports.add("/dev/ttyACM0", true);
        link.devicePresenceCheck();
    }

    std::vector<std::pair<std::uint8_t, Bytes>> handled;

    // Registers a handler that records each answer with this command code and copies its payload
    // out of the view.
    void record(std::uint8_t command)
    {
        link.setAnswerHandler(command, [this, command](ByteView p) {
            handled.emplace_back(command, Bytes(p.begin(), p.end()));
        });
    }
};

TEST_F(DeviceLinkTest, SendsOnlyWithAPresentModemPort)
{
    ASSERT_TRUE(link.OpenPort("/dev/ttyACM0"));
    // An empty request comes to 10 bytes on the wire; the 0x22 request with one payload byte below
    // comes to 11.
    EXPECT_EQ(link.SendCommand(0x00, {}), 10);
    ASSERT_EQ(transport.written.size(), 1u);
    EXPECT_EQ(transport.written[0], frame::buildRequest(0x00, {}));

    // Emptying the port list and rerunning the presence check is how a test unplugs the modem.
    ports.list.clear();
    link.devicePresenceCheck(); // modem port gone: the connection ends, sending stops
    EXPECT_FALSE(link.state().present);
    EXPECT_EQ(link.SendCommand(0x00, {}), -1);
    EXPECT_EQ(transport.written.size(), 1u);
    // Once the port is closed, SendToPort reports 0 bytes written rather than -1.
    EXPECT_EQ(link.SendToPort(Bytes{1}), 0); // port closed
}

TEST_F(DeviceLinkTest, RemoteModemTakesTheRequests)
{
    std::vector<Bytes> sent;
    // With a remote set, the callback gets the whole request and its return value is the count
    // SendCommand reports; the local transport stays unused.
    link.setRemote(true, "10.0.0.5", [&](ByteView b) {
        sent.emplace_back(b.begin(), b.end());
        return static_cast<int>(b.size());
    });
    const Bytes zero = {0};
    EXPECT_EQ(link.SendCommand(0x22, zero), 11);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(transport.written.empty());
}

TEST_F(DeviceLinkTest, WriteErrorEndsTheConnection)
{
    ASSERT_TRUE(link.OpenPort("/dev/ttyACM0"));
    // connected is set by hand so the test can see it cleared: the failing write must close the
    // port, restart searching, disable the buttons and clear the grid once.
    link.state().connected = true;
    transport.failWrites = true;
    EXPECT_EQ(link.SendCommand(0x29, Bytes{1}), -1);
    EXPECT_FALSE(transport.isOpen());
    EXPECT_FALSE(link.state().connected);
    EXPECT_TRUE(link.state().searching);
    EXPECT_EQ(view.buttons.back(), false);
    EXPECT_EQ(view.gridClears, 1);
}

TEST_F(DeviceLinkTest, TraceShowsBothDirectionsInHexWhenVisible)
{
    ASSERT_TRUE(link.OpenPort("/dev/ttyACM0"));
    // This request goes out while the trace is hidden and must leave no line; visibility is
    // checked on each send.
    link.SendCommand(0x00, {});
    EXPECT_TRUE(view.traceLines.empty());
    view.traceShown = true;
    link.SendCommand(0x00, {});
    receive(answer(0x23, {0}));
    // Each direction is a marker line followed by the frame as uppercase hex without separators.
    EXPECT_EQ(view.traceLines, (std::vector<std::string>{">>", "514458340200AA007F10", "<<",
                                                         "51445834030055230078E0"}));
}

TEST_F(DeviceLinkTest, QuietTimeWaitsThreeTicksAfterTheLastCharacter)
{
    ASSERT_TRUE(link.OpenPort("/dev/ttyACM0"));
    record(0x20);
    const Bytes a = answer(0x20, {0, 1});
    // Five bytes arrive, two ticks pass, then the rest arrives; the count restarts, so the third
    // tick after the second feed, not the fifth tick overall, parses the block.
    transport.feed(Bytes(a.begin(), a.begin() + 5));
    link.Timer1Timer();
    link.Timer1Timer();
    transport.feed(Bytes(a.begin() + 5, a.end())); // restarts the wait
    link.Timer1Timer();
    link.Timer1Timer();
    EXPECT_TRUE(handled.empty());
    link.Timer1Timer();
    ASSERT_EQ(handled.size(), 1u);
    // A tick after dispatch finds nothing new, so no answer is handled twice.
    link.Timer1Timer(); // idle: nothing more
    EXPECT_EQ(handled.size(), 1u);
}

TEST_F(DeviceLinkTest, ReceiveBlocksDispatchEveryValidAnswerInOrder)
{
    ASSERT_TRUE(link.OpenPort("/dev/ttyACM0"));
    record(0x20);
    record(0x22);
    Bytes badCrc = answer(0x20, {9});
    // Flipping the lowest bit of the last byte breaks the checksum, so this frame must be skipped
    // while the one after it is still found.
    badCrc.back() ^= 0x01;
    Bytes pastEnd = answer(0x20, {8});
    // Byte 4 claims more bytes than the block holds, so the parser must reject the frame rather
    // than read past the block.
    pastEnd[4] = 0x40; // length 64 in a short block
    const Bytes echoed = frame::buildRequest(0x20, Bytes{7});

    struct Case {
        const char* name;
        Bytes block;
        std::vector<std::uint8_t> firstPayloadBytes;
    };
    // firstPayloadBytes lists, in dispatch order, the first payload byte of each frame that should
    // reach a handler; empty means none. Garbage, an echoed request and a bare marker prefix must
    // all pass silently, with no message shown.
    const Case cases[] = {
        {"two frames", concat({answer(0x20, {0, 1}), answer(0x22, {0, 2})}), {0, 0}},
        {"garbage first", concat({Bytes{0xDE, 0xAD, 0x51, 0x44}, answer(0x22, {0, 3})}), {0}},
        {"stray marker byte", concat({Bytes{0x51}, answer(0x20, {0, 4})}), {0}},
        {"wrong crc", concat({badCrc, answer(0x22, {5})}), {5}},
        {"echoed request", echoed, {}},
        {"length past the block", pastEnd, {}},
        {"only garbage", Bytes{0x51, 0x44, 0x58, 0x34, 0x02}, {}},
    };
    for (const auto& c : cases) {
        handled.clear();
        receive(c.block);
        ASSERT_EQ(handled.size(), c.firstPayloadBytes.size()) << c.name;
        for (std::size_t i = 0; i < handled.size(); ++i)
            EXPECT_EQ(handled[i].second.at(0), c.firstPayloadBytes[i]) << c.name;
        EXPECT_TRUE(view.messages.empty()) << c.name;
    }
    // Both frames of the first case, in order.
    receive(concat({answer(0x22, {0, 1}), answer(0x20, {0, 2})}));
    // The command order is reversed from the first case, so dispatch must follow arrival order,
    // not command code.
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].first, 0x22);
    EXPECT_EQ(handled[1].first, 0x20);
    EXPECT_EQ(handled[1].second, (Bytes{0, 2}));
}

TEST_F(DeviceLinkTest, AnswersWithoutAHandlerOfTheirOwn)
{
    ASSERT_TRUE(link.OpenPort("/dev/ttyACM0"));
    record(0x10);
    record(0x12);
    struct Case {
        Bytes frame;
        std::string message; // empty: nothing shown
    };
    // A frame's status is its first payload byte. Per these cases, a nonzero status for a command
    // with a handler shows the command in hex and the status text, 0xFF and 0x04 show a text only
    // for some statuses, and an unknown command is named in decimal (0x77 is 119).
    const Case cases[] = {
        {answer(0x23, {0}), ""},
        {answer(0xA0, {1}), ""},
        {answer(0x77, {0}), "Unknown answer from the device, command code 119"},
        {answer(0x12, {9}), "0x12 " + lang.GetMessageA(67)},
        {answer(0x12, {200}), "0x12 Error: 200"},
        {answer(0x10, {255}), "0x10 " + lang.GetMessageA(33)},
        {answer(0xFF, {254}), ""},
        {answer(0xFF, {3}), lang.GetMessageA(28)},
        {answer(0x04, {0}), lang.GetMessageA(26)},
        {answer(0x04, {2}), ""},
        {answer(0x20, {0}), ""}, // no handler registered yet: ignored
    };
    for (const auto& c : cases) {
        view.messages.clear();
        receive(c.frame);
        // A failure is labelled with byte 7 of the built frame.
        if (c.message.empty())
            EXPECT_TRUE(view.messages.empty()) << int(c.frame[7]);
        else
            EXPECT_EQ(view.messages, std::vector<std::string>{c.message}) << int(c.frame[7]);
    }
    EXPECT_TRUE(handled.empty()); // firmware handlers see status 0 only
    // A status-0 answer for a command with a handler reaches the handler and shows no message.
    receive(answer(0x12, {0}));
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].first, 0x12);
}

TEST(DeviceTexts, StatusAndModelNames)
{
    LanguageFile lang(test::productLanguageFile(), "russian");
    // Pairs of status code and language message number; codes outside the table fall back to
    // "Error: " and the decimal code, as 12 and 200 show below.
    const std::pair<int, int> table[] = {{0, 18},  {1, 24},  {2, 27},   {3, 28},  {4, 29},
                                         {5, 30},  {6, 31},  {7, 66},   {8, 65},  {9, 67},
                                         {10, 68}, {11, 69}, {254, 51}, {255, 33}};
    for (auto [status, message] : table)
        EXPECT_EQ(StatusToText(lang, static_cast<std::uint8_t>(status)), lang.GetMessageA(message));
    EXPECT_EQ(StatusToText(lang, 12), "Error: 12");
    EXPECT_EQ(StatusToText(lang, 200), "Error: 200");
    // Model names come from the device type byte; 0x3A and 0x0B are outside the known set.
    EXPECT_EQ(TypeDeviceToString(0x0A), "2G KMX-232/485");
    EXPECT_EQ(TypeDeviceToString(0x1A), "3G KMX-232/485");
    EXPECT_EQ(TypeDeviceToString(0x2A), "NB-IoT KMX-232/485");
    EXPECT_EQ(TypeDeviceToString(0x3A), "unknow device");
    EXPECT_EQ(TypeDeviceToString(0x0B), "unknow device");
}

} // namespace
