// Finding the modem among the ports, with a fake port and a recording window.
#include <gtest/gtest.h>

#include "configurator/devicelink/device_link.h"
#include "configurator/devicelink/frame_codec.h"
#include "configurator/shell/lang/language_file.h"
#include "fakes.h"

using namespace kmx;
using kmx::test::FakePorts;
using kmx::test::FakeTransport;
using kmx::test::RecordingView;

namespace
{

// The rig supplies the link with fake ports, a fake transport and a recording view; `receive`
// feeds bytes to the link as if the port had read them.
class SearchTest : public ::testing::Test, protected test::LinkRig
{
protected:
    SearchTest() : LinkRig("russian") {}

    // The identify answer payload is five bytes: mode, version, two zero bytes, then device type,
    // built as an answer to command 0x00.
    void answerIdentify(std::uint8_t mode, std::uint8_t type, std::uint8_t version = 0x12)
    {
        const Bytes payload = {mode, version, 0, 0, type};
        receive(frame::buildAnswer(0x00, payload));
    }
};

TEST_F(SearchTest, WithoutAModemEveryPortIsTriedOncePerTickForEver)
{
    ports.add("/dev/ttyS0");
    ports.add("/dev/ttyS1");
    // A remembered port that cannot be opened must not stall the search: it fails and the next
    // port is tried within the same tick.
    link.state().portName = "COM1"; // remembered from the last run, not on this machine
    transport.unopenable.insert("COM1");
    link.devicePresenceCheck();
    EXPECT_FALSE(link.state().present);
    link.SetSearching(true);

    for (int tick = 0; tick < 5; ++tick)
        link.Find_deviceTimer();
    // With no modem port present, each port takes one tick showing "Find device" and is marked
    // "Not connected" on the next, cycling through the list indefinitely.
    EXPECT_EQ(
        view.captions,
        (std::vector<std::string>{
            "COM1: Find device", "COM1: Not connected", // cannot open: next port at once
            "/dev/ttyS0: Find device",                  // tick 2 (nothing sent: no modem)
            "/dev/ttyS0: Not connected", "/dev/ttyS1: Find device", "/dev/ttyS1: Not connected",
            "/dev/ttyS0: Find device", "/dev/ttyS0: Not connected", "/dev/ttyS1: Find device"}));
    EXPECT_TRUE(transport.written.empty()); // no modem port present: nothing is sent
}

TEST_F(SearchTest, ModemOnTheScannedPortIsFoundAndAccepted)
{
    ports.add("/dev/ttyS0");
    // The second argument marks the port as a modem port, so the presence check reports true and
    // selects it.
    ports.add("/dev/ttyACM0", true);
    EXPECT_TRUE(link.devicePresenceCheck());
    EXPECT_TRUE(link.state().searching);
    EXPECT_EQ(link.state().portName, "/dev/ttyACM0");

    link.Find_deviceTimer();
    EXPECT_EQ(transport.openPort, "/dev/ttyACM0");
    ASSERT_EQ(transport.written.size(), 1u);
    // The first tick on the modem port sends exactly one identify request and then waits with
    // identifyPending set.
    EXPECT_EQ(transport.written[0], frame::buildRequest(0x00, {}));
    EXPECT_TRUE(link.state().identifyPending);

    // Mode 1 with type 0x1A is accepted: the search stops, the caption names the port and product,
    // and one enabled button and page 1 are shown.
    answerIdentify(1, 0x1A);
    EXPECT_TRUE(link.state().connected);
    EXPECT_FALSE(link.state().searching);
    EXPECT_FALSE(link.state().identifyPending);
    EXPECT_EQ(link.state().deviceType, 0x1A);
    EXPECT_EQ(view.caption(), "/dev/ttyACM0: 3G KMX-232/485");
    EXPECT_EQ(view.buttons, std::vector<bool>{true});
    EXPECT_EQ(view.pages.back(), 1);

    // While connected, further ticks write nothing.
    link.Find_deviceTimer(); // connected: the search rests
    EXPECT_EQ(transport.written.size(), 1u);
    EXPECT_TRUE(link.state().connected);
}

TEST_F(SearchTest, OtherFamilyIsDroppedAndTheSearchGoesOn)
{
    ports.add("/dev/ttyACM0", true);
    ports.add("/dev/ttyS0");
    link.devicePresenceCheck();
    link.Find_deviceTimer();
    // Type 0x0B is refused: the port is closed, the grid cleared, the button disabled, and the
    // search continues from list index 0.
    answerIdentify(1, 0x0B);
    EXPECT_FALSE(link.state().connected);
    EXPECT_TRUE(link.state().searching);
    EXPECT_FALSE(transport.isOpen());
    EXPECT_EQ(link.state().deviceType, 10);
    EXPECT_EQ(view.buttons, std::vector<bool>{false});
    EXPECT_EQ(view.gridClears, 1);
    EXPECT_EQ(link.state().portName, "/dev/ttyACM0"); // index 0 of the port list
    EXPECT_EQ(view.caption(), "/dev/ttyACM0: Not connected");
    transport.written.clear();
    link.Find_deviceTimer();
    // On its own port the search lets a second tick pass without resending, so only one request is
    // written before moving on.
    link.Find_deviceTimer(); // the modem's own port waits a second tick for its answer
    EXPECT_EQ(transport.openPort, "/dev/ttyACM0");
    EXPECT_EQ(transport.takeRequests().size(), 1u); // one request, not a second one
    link.Find_deviceTimer();                        // no answer: next port
    EXPECT_EQ(transport.openPort, "/dev/ttyS0");
}

TEST_F(SearchTest, UnknownModeChangesNothingAndTheNextTickMovesOn)
{
    ports.add("/dev/ttyACM0", true);
    ports.add("/dev/ttyS0");
    link.devicePresenceCheck();
    link.state().portIndex = 1;
    link.Find_deviceTimer();
    // Mode 2 is not handled: the answer leaves identifyPending set and the view untouched, so the
    // next tick moves to the next port.
    answerIdentify(2, 0x1A);
    EXPECT_TRUE(link.state().identifyPending);
    EXPECT_TRUE(view.buttons.empty());
    link.Find_deviceTimer();
    EXPECT_EQ(transport.openPort, "/dev/ttyS0");
}

TEST_F(SearchTest, PresenceChangesSwitchTheSearch)
{
    ports.add("/dev/ttyS0");
    EXPECT_FALSE(link.devicePresenceCheck());
    EXPECT_FALSE(link.state().searching); // no change of presence: untouched

    // Set by hand to show that a change in presence clears a pending identify.
    link.state().identifyPending = true;
    ports.add("/dev/ttyACM0", true); // plugged in
    EXPECT_TRUE(link.devicePresenceCheck());
    EXPECT_TRUE(link.state().searching);
    EXPECT_FALSE(link.state().identifyPending);
    link.Find_deviceTimer();
    EXPECT_EQ(transport.openPort, "/dev/ttyACM0");
    answerIdentify(1, 0x0A);
    ASSERT_TRUE(link.state().connected);

    // A second modem port does not change presence, so the connection and the stopped search are
    // left alone.
    ports.add("/dev/ttyACM1", true); // a second modem port: presence does not change
    link.devicePresenceCheck();
    EXPECT_TRUE(link.state().connected);
    EXPECT_FALSE(link.state().searching);

    // Replacing the whole list removes both modem ports; presence turns false, which disconnects,
    // closes the port, resumes searching and disables the button.
    ports.list = {{"/dev/ttyS0", "ttyS", ""}}; // both unplugged
    EXPECT_FALSE(link.devicePresenceCheck());
    EXPECT_FALSE(link.state().connected);
    EXPECT_TRUE(link.state().searching);
    EXPECT_FALSE(transport.isOpen());
    EXPECT_EQ(view.buttons.back(), false);
}

TEST_F(SearchTest, LastMatchingPortIsTriedFirst)
{
    ports.add("/dev/ttyACM0", true);
    ports.add("/dev/ttyS0");
    // An entry whose only marker is the manufacturer field still counts as a modem port, and the
    // last matching entry is the one chosen.
    ports.list.push_back({"/dev/ttyACM1", "", "STMicroelectronics"});
    link.devicePresenceCheck();
    EXPECT_EQ(link.state().portName, "/dev/ttyACM1");
}

TEST_F(SearchTest, BootloaderAnswerStopsAtTheFirmwarePartsHooks)
{
    ports.add("/dev/ttyACM0", true);
    link.devicePresenceCheck();
    std::vector<int> firmwareHook, ownerHook;
    // Only the first of the three firmware hooks is set; it receives the version and hardware
    // bytes of a bootloader answer.
    link.setFirmwareHooks({[&](std::uint8_t v, std::uint8_t h) { firmwareHook = {v, h}; }, {}, {}});
    link.setBootloaderHook([&](std::uint8_t v, std::uint8_t h) {
        EXPECT_EQ(firmwareHook.size(), 2u); // the firmware update has seen it first
        ownerHook = {v, h};
    });
    link.Find_deviceTimer();
    // Mode 0 with version 0x21 is a bootloader answer: no connection is made, the firmware menu is
    // shown and both hooks receive {0x21, 0}.
    answerIdentify(0, 0x00, 0x21);
    EXPECT_FALSE(link.state().connected);
    EXPECT_TRUE(view.firmwareMenu);
    EXPECT_EQ(link.state().deviceType, 0x00);
    EXPECT_EQ(firmwareHook, (std::vector<int>{0x21, 0}));
    EXPECT_EQ(ownerHook, (std::vector<int>{0x21, 0}));
}

TEST_F(SearchTest, RestartSendsTheModeAndSearchesAgain)
{
    ports.add("/dev/ttyACM0", true);
    link.devicePresenceCheck();
    link.Find_deviceTimer();
    answerIdentify(1, 0x2A);
    // ResetDevice writes request 0x04 carrying the mode byte, then closes the port and restarts
    // the search without touching the buttons.
    link.ResetDevice(1);
    ASSERT_EQ(transport.written.size(), 2u);
    EXPECT_EQ(transport.written[1], frame::buildRequest(0x04, Bytes{1}));
    EXPECT_FALSE(transport.isOpen());
    EXPECT_FALSE(link.state().connected);
    EXPECT_TRUE(link.state().searching);
    EXPECT_EQ(view.buttons, std::vector<bool>{true}); // the window is left alone
}

TEST_F(SearchTest, RemoteModemCaptionBeginsWithItsAddress)
{
    // In remote mode the caption begins with the given address, and the writer reports every byte
    // as sent.
    link.setRemote(true, "192.0.2.7:40000", [](ByteView b) { return static_cast<int>(b.size()); });
    bool accepted = false;
    link.setModemAcceptedHook([&] { accepted = true; });
    // The answer goes straight to analyseBlock with no search tick, and it is still accepted and
    // fires the accepted hook.
    link.analyseBlock(frame::buildAnswer(0x00, Bytes{1, 0, 0, 0, 0x0A}));
    EXPECT_TRUE(link.state().connected);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(view.caption(), "192.0.2.7:40000: 2G KMX-232/485");
}

TEST_F(SearchTest, EachSearchTickListsThePortsOnce)
{
    ports.add("/dev/ttyS0");
    link.state().portName = "COM1";
    transport.unopenable.insert("COM1");
    link.devicePresenceCheck();
    link.SetSearching(true);

    // The listing counter is reset before each tick so that each tick is measured on its own.
    ports.listings = 0;
    link.searchTick(); // COM1 fails to open: on to the next port
    EXPECT_EQ(ports.listings, 1);
    EXPECT_EQ(link.state().portName, "/dev/ttyS0");

    ports.add("/dev/ttyACM0", true); // plugged in: presence check, then the modem's port
    ports.listings = 0;
    link.searchTick();
    EXPECT_EQ(ports.listings, 1);
    EXPECT_TRUE(link.state().present);
    EXPECT_EQ(transport.openPort, "/dev/ttyACM0");
    EXPECT_EQ(transport.written.size(), 1u);
    EXPECT_TRUE(link.state().identifyPending);

    // A presence check made outside a tick lists the ports again, raising the count to 2.
    ports.list.pop_back(); // unplugged: a check outside a tick lists afresh
    EXPECT_FALSE(link.devicePresenceCheck());
    EXPECT_EQ(ports.listings, 2);
}

} // namespace
