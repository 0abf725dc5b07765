// The remote session on a real TCP port with a simulated modem dialing in.
#include <gtest/gtest.h>

#include "common/crc16.h"
#include "common/hex.h"
#include "common/tests/eventloopkit.h"
#include "configurator/devicelink/device_texts.h"
#include "configurator/net/remote/qt_remote_listener.h"
#include "dialing_modem.h"
#include "remote_test_rig.h"

using namespace kmx;
using test::waitUntil;

namespace
{

class RemoteTcpTest : public ::testing::Test, protected test::RemoteRig<QtRemoteListener>
{
protected:
    // Opens the port, lets the modem dial in and identifies it (ticks by hand).
    void connectModem()
    {
        ASSERT_EQ(remote.open(0).result, RemoteConfig::Opened::Yes);
        dialer.dial(remote.port());
        ASSERT_TRUE(waitUntil([&] { return remote.modemConnected(); }));
        EXPECT_EQ(page.state(), M(45) + ", IP:127.0.0.1");
        tick();
        ASSERT_TRUE(waitUntil([&] { return session.state().connected; }));
        EXPECT_EQ(view.caption(), "127.0.0.1: " + TypeDeviceToString(0x1A));
    }
    // Runs one operation to its end; true when it succeeded.
    bool runOperation(void (LinkSession::*start)())
    {
        std::optional<bool> ended;
        session.setOperationEndHook([&](bool ok, const std::string& text) {
            ended = ok;
            ended_text = text;
        });
        (session.*start)();
        return waitUntil([&] { return ended.has_value(); }) && *ended;
    }

    test::DialingModem dialer{100};
    std::string ended_text;
};

TEST_F(RemoteTcpTest, ReadWriteAndMonitorOverTcpWithAnswersInPiecesOf100Bytes)
{
    connectModem();
    ASSERT_TRUE(runOperation(&LinkSession::startRead)) << ended_text;
    EXPECT_EQ(editor.image_.main, dialer.modem.state().main);
    EXPECT_EQ(editor.image_.modbus, dialer.modem.state().modbus);

    // A changed main block goes back (the editor's image is what is written).
    config::Block& main = editor.image_.main;
    main[100] ^= 0x5A;
    putLe16(main.data() + 510, crc16Modbus(ByteView(main.data(), 510)));
    const config::Block changed = main;
    ASSERT_TRUE(runOperation(&LinkSession::startWrite));
    EXPECT_EQ(dialer.modem.state().main, changed);

    // The poll of a remote link: every 244 ticks of 10 ms.
    const int shown = view.redraws;
    for (int i = 0; i < session.pollPeriod(); ++i)
        session.pollOnce();
    ASSERT_TRUE(waitUntil([&] { return view.redraws > shown; }));
    EXPECT_EQ(remote.buffered(), 0u);

    // The answers really came cut (a busy machine may join a few pieces in one read).
    const std::string log = test::readLog(logFolder());
    const std::string mark = "Приняты данные: ";
    std::size_t reads = 0;
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        ++reads;
    }
    EXPECT_GT(reads, 12u) << log; // two 526-byte answers alone are twelve pieces
}

TEST_F(RemoteTcpTest, AHangUpClosesThePortWithinOneTick)
{
    connectModem();
    dialer.hangUp();
    ASSERT_TRUE(waitUntil([&] { return remote.stopRequested(); }));
    EXPECT_EQ(view.message(), M(57));
    tick();
    EXPECT_FALSE(listener.isListening());
    EXPECT_EQ(page.state(), M(59));
    EXPECT_EQ(page.tag, 0);
    EXPECT_FALSE(session.state().connected);
    EXPECT_NE(test::readLog(logFolder()).find("] - Удаленное соединение закрыто!\r\n"),
              std::string::npos);
}

TEST_F(RemoteTcpTest, AResetByTheModemIsError10054WithM58)
{
    connectModem();
    dialer.reset();
    ASSERT_TRUE(waitUntil([&] { return remote.stopRequested(); }));
    const std::string log = test::readLog(logFolder());
    EXPECT_NE(log.find("] - Ошибка удаленного подключения: 10054\r\n"), std::string::npos) << log;
    EXPECT_TRUE(std::find(view.messages.begin(), view.messages.end(), M(58)) !=
                view.messages.end());
    tick();
    EXPECT_FALSE(listener.isListening());
}

TEST_F(RemoteTcpTest, TheTraceHoldsEveryFrameBothWays)
{
    connectModem();
    const std::string log = test::readLog(logFolder());
    const std::string request = "] - Отправлены данные: " + toHex(frame::buildRequest(0x00, {}));
    EXPECT_NE(log.find(request + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] - Приняты данные: 51445834"), std::string::npos) << log;
}

} // namespace
