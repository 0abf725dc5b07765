// The remote session against a hand-driven port: opening, identification, frames both
// ways, the trace and the end of a connection.
#include <cstring>
#include <gtest/gtest.h>

#include "common/hex.h"
#include "common/tests/eventloopkit.h"
#include "configurator/devicelink/device_texts.h"
#include "configurator/devicelink/monitoring_record.h"
#include "fake_listener.h"
#include "remote_test_rig.h"

using namespace kmx;

namespace
{

// The identification answer of an accepted modem. Its last byte, 0x1A, is the device type that the
// caption and the caller's model come from; the same answer ending in 0x13 is turned down below.
const Bytes kIdentified = frame::buildAnswer(0x00, Bytes{1, 0x21, 0, 0, 0x1A});

// The monitoring answer of a modem that reports `imei` (16 bytes on the wire).
Bytes recordAnswer(const std::string& imei)
{
    // Only the IMEI and device type are set, and the rest of the record keeps its defaults. The
    // encoded record follows the same three-byte prefix used for the monitoring frame in the frame
    // test.
    monitoring::MonitoringRecord r;
    r.imei = imei;
    r.deviceType = 0x1A;
    const monitoring::RecordBuffer buffer = monitoring::encodeRecord(r);
    Bytes payload = {0, 0x00, 0x02};
    payload.insert(payload.end(), buffer.begin(), buffer.end());
    return frame::buildAnswer(0x22, payload);
}

// The tests drive the FakeListener by hand (connect, send, fail, hangUp) and move time only
// through tick(). Each step and its effects therefore finish before the next check.
class RemoteConfigTest : public ::testing::Test, protected test::RemoteRig<test::FakeListener>
{
protected:
    // Opens the port and lets a modem dial in from `address`.
    int dialIn(const std::string& address = "10.1.2.3")
    {
        // A failed open is only recorded and the caller still connects, so the later checks show
        // what went wrong.
        EXPECT_EQ(remote.open(12500).result, RemoteConfig::Opened::Yes);
        return listener.connect(address);
    }
    // Turns the frames written to `client` into their command codes. The per-tick counts below
    // rely on each call returning only what was written since the previous take.
    std::vector<int> sent(int client) { return test::commandsOf(listener.take(client)); }
    std::string traceLog() const { return test::readLog(logFolder()); }
};

TEST_F(RemoteConfigTest, OpeningIsRefusedWithM56WhileAModemIsOnUsb)
{
    // A port flagged as a USB modem, followed by a presence check so the link knows of it before
    // the remote port is asked to open.
    ports.add("/dev/ttyACM0", true);
    session.link().devicePresenceCheck();
    const auto r = remote.open(12500);
    EXPECT_EQ(r.result, RemoteConfig::Opened::UsbModemPresent);
    EXPECT_EQ(view.message(), M(56));
    // The refusal happens before anything starts: no listening, no opened tag and no state text on
    // the page.
    EXPECT_FALSE(listener.listening);
    EXPECT_EQ(page.tag, 0);
    EXPECT_TRUE(page.states.empty());
}

TEST_F(RemoteConfigTest, APortThatCannotBeOpenedStaysClosedWithTheReason)
{
    // The fake refuses to listen. Its reason must reach the result unchanged, and the serial
    // search must keep running.
    listener.refuse = true;
    const auto r = remote.open(80);
    EXPECT_EQ(r.result, RemoteConfig::Opened::Failed);
    EXPECT_EQ(r.error, "The address is protected");
    EXPECT_FALSE(remote.isOpen());
    EXPECT_EQ(page.tag, 0);
    EXPECT_TRUE(session.state().searching);
}

TEST_F(RemoteConfigTest, OpenWaitsWithTheSerialSearchOffAndClosingTurnsItOnAgain)
{
    tick(); // the serial search tries a port before the remote port opens
    ASSERT_FALSE(transport.opened.empty());
    // Clearing the tried ports lets the check after five ticks see only attempts made while the
    // remote port is open.
    transport.opened.clear();
    ASSERT_EQ(remote.open(12500).result, RemoteConfig::Opened::Yes);
    EXPECT_EQ(page.tag, 1);
    // The page shows the waiting state M(20), and the serial transport stays closed.
    EXPECT_EQ(page.state(), M(20));
    EXPECT_EQ(view.caption(), "Remote config: wait ...");
    EXPECT_FALSE(transport.isOpen());
    tick(5);
    EXPECT_TRUE(transport.opened.empty()); // no serial port was tried while open
    EXPECT_FALSE(session.state().searching);
    // Even a request for the search (a device event) leaves it off while the port is open.
    session.link().SetSearching(true);
    EXPECT_FALSE(session.state().searching);

    // Closing restores the closed tag, the state M(59) and the serial search.
    remote.close();
    EXPECT_EQ(page.tag, 0);
    EXPECT_EQ(page.state(), M(59));
    EXPECT_FALSE(listener.listening);
    EXPECT_TRUE(session.state().searching);
}

TEST_F(RemoteConfigTest, IdentificationOneSecondAfterTheCallThenEveryThreeUntilAccepted)
{
    const int modem = dialIn();
    // Before identification the state names only the address, with no port or model (compare the
    // identified state in the naming test).
    EXPECT_EQ(page.state(), M(45) + ", IP:10.1.2.3");
    EXPECT_TRUE(session.remoteLink());
    EXPECT_TRUE(sent(modem).empty());
    std::vector<int> perTick;
    // Ten ticks, each followed by draining the requests, give the number of identification
    // requests per second since the call.
    for (int t = 1; t <= 10; ++t) {
        tick();
        perTick.push_back(static_cast<int>(sent(modem).size()));
    }
    // Seconds 1, 4, 7 and 10 after the connection.
    EXPECT_EQ(perTick, (std::vector<int>{1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));

    // A modem of another family is not taken: the requests go on.
    listener.send(modem, frame::buildAnswer(0x00, Bytes{1, 0x21, 0, 0, 0x13}));
    EXPECT_FALSE(session.state().connected);
    // The last request went out at second 10, so three more ticks reach second 13, the next slot
    // of the three-second cycle, with exactly one request.
    tick(3);
    EXPECT_EQ(sent(modem), (std::vector<int>{0x00}));

    listener.send(modem, kIdentified);
    // The accepted answer connects at once, names the caption after the caller and its model, and
    // leaves the last recorded button state on. No further requests follow, and the countdown
    // stays at zero.
    EXPECT_TRUE(session.state().connected);
    EXPECT_EQ(view.caption(), "10.1.2.3: " + TypeDeviceToString(0x1A));
    EXPECT_EQ(view.buttons.back(), true);
    tick(9);
    EXPECT_TRUE(sent(modem).empty());
    EXPECT_EQ(remote.identifyCountdown(), 0);
    // The remote timings.
    EXPECT_EQ(session.pollPeriod(), 244);
    EXPECT_EQ(session.operationLimit(), 50);
}

TEST_F(RemoteConfigTest, FramesCutAcrossReadsAndTwoFramesInOneReadAreAllHandled)
{
    const int modem = dialIn();
    listener.send(modem, kIdentified);
    ASSERT_TRUE(session.state().connected);
    view.logLines.clear();

    // An events frame and a monitoring frame with a 512-byte body arrive joined in one read. Each
    // yields a log line, and only one redraw follows.
    const Bytes events = frame::buildAnswer(0x29, Bytes{2, 1, 10});
    Bytes record = {0, 0x00, 0x02};
    record.resize(3 + 512, 0x33);
    const Bytes monitoring = frame::buildAnswer(0x22, record);
    Bytes both = events;
    both.insert(both.end(), monitoring.begin(), monitoring.end());
    listener.send(modem, both);
    EXPECT_EQ(view.logLines.size(), 2u);
    EXPECT_EQ(view.redraws, 1);

    // A configuration block cut in three reads (a mobile link does that).
    session.startRead();
    EXPECT_EQ(sent(modem), (std::vector<int>{0x20}));
    Bytes block = {0, 0, 0x00, 0x02};
    block.insert(block.end(), editor.image_.main.begin(), editor.image_.main.end());
    const Bytes answer = frame::buildAnswer(0x20, block);
    // The answer arrives split at bytes 100 and 400. Nothing goes out while the frame is
    // incomplete; only the third piece completes it, after which block 0 is applied and the
    // receive buffer is empty.
    listener.send(modem, Bytes(answer.begin(), answer.begin() + 100));
    listener.send(modem, Bytes(answer.begin() + 100, answer.begin() + 400));
    EXPECT_TRUE(sent(modem).empty());
    listener.send(modem, Bytes(answer.begin() + 400, answer.end()));
    EXPECT_EQ(sent(modem), (std::vector<int>{0x20})); // block 1 asked for: block 0 was taken
    EXPECT_EQ(editor.applied, (std::vector<int>{0}));
    EXPECT_EQ(remote.buffered(), 0u);
}

TEST_F(RemoteConfigTest, TraceOfTheTrafficInTheDailyLog)
{
    const int modem = dialIn();
    const Bytes odd = {0x01, 0xAB, 0xFF};
    // Sending returns the byte count while the caller is there, and -1 once it has hung up.
    EXPECT_EQ(remote.Send_gprs_data(odd), 3);
    listener.send(modem, odd);
    // Error 10060 and the hang-up each add a trace line after the data lines.
    listener.fail(modem, 10060);
    listener.hangUp(modem);
    EXPECT_EQ(remote.Send_gprs_data(odd), -1); // nobody to send to: nothing is traced
    const std::string log = traceLog();
    const std::string expected[] = {
        "] - Установлено удаленное подключение, IP:10.1.2.3\r\n",
        "] - Отправлены данные: 01ABFF\r\n",
        "] - Приняты данные: 01ABFF\r\n",
        "] - Ошибка удаленного подключения: 10060\r\n",
        "] - Удаленное соединение закрыто!\r\n",
    };
    // Each expected line is searched from the end of the previous match, so the lines must appear
    // in this order. The last check shows the failed send after the hang-up left no trace.
    std::size_t at = 0;
    for (const std::string& line : expected) {
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found + line.size();
    }
    EXPECT_EQ(log.find("Отправлены данные", at), std::string::npos);
}

TEST_F(RemoteConfigTest, PasswordsAndPinsShowAsStarsInTheTrace)
{
    // PassW 4321, SMSPass 8057, SIMPIN "1234", SIMPIN2 "5678" at 9, 11, 98 and 103.
    config::Block& main = editor.image_.main;
    // Both passwords are 16-bit little-endian at 9 and 11, so the four bytes from offset 9 cover
    // both. Each PIN copy includes its terminating zero, which makes five bytes.
    putLe16(main.data() + 9, 4321);
    putLe16(main.data() + 11, 8057);
    std::memcpy(main.data() + 98, "1234", 5);
    std::memcpy(main.data() + 103, "5678", 5);
    // The hex of `bytes` with the secrets of a main block that begins at `blockAt` hidden.
    const auto hidden = [](const Bytes& bytes, std::size_t blockAt) {
        std::string hex = toHex(bytes);
        // Each byte is two hex characters, so frame byte blockAt + field + i starts at twice that
        // position in the string. For example, with blockAt 11, the first PassW byte is frame byte
        // 20 and becomes characters 40 and 41.
        for (const std::size_t field : {9, 98, 103})
            for (std::size_t i = 0; i < (field == 9 ? 4u : 5u); ++i)
                hex.replace((blockAt + field + i) * 2, 2, "**");
        return hex;
    };

    const int modem = dialIn();
    tick(); // the identification request, which hides nothing
    listener.send(modem, kIdentified);
    (void)listener.take(modem);

    session.startWrite();
    const std::vector<Bytes> write = listener.take(modem);
    ASSERT_EQ(test::commandsOf(write), (std::vector<int>{0x21}));
    // An answer of 4 to the write means the modem wants a password, as in the consent test. 4321
    // goes out as E1 10, its little-endian form, in exactly one frame.
    listener.send(modem, frame::buildAnswer(0x21, Bytes{4}));
    ASSERT_TRUE(session.sendPassword(4321));
    const Bytes password = frame::buildRequest(0x25, Bytes{0xE1, 0x10});
    ASSERT_EQ(listener.take(modem), std::vector<Bytes>{password});

    // The block read comes behind stray bytes and a stray marker, cut inside SIMPIN.
    session.startRead();
    Bytes stream = {0x51, 0x44, 0x58, 0x51, 0x44, 0x58, 0x34, 0xFF, 0xFF, 0x55, 0x20, 0x00, 0x00};
    // The answer starts after the thirteen stray bytes. The main block sits 12 bytes into the
    // answer, which is where hidden() is told it begins.
    const std::size_t answerAt = stream.size();
    Bytes payload = {0, 0, 0x00, 0x02};
    payload.insert(payload.end(), main.begin(), main.end());
    const Bytes answer = frame::buildAnswer(0x20, payload);
    stream.insert(stream.end(), answer.begin(), answer.end());
    // The cut falls 100 bytes into the block, inside SIMPIN (offsets 98 to 102). The first read
    // ends two bytes into it and the second starts with the other three, and masking by position
    // keeps both halves hidden.
    const std::size_t cut = answerAt + 12 + 100;
    listener.send(modem, Bytes(stream.begin(), stream.begin() + cut));
    listener.send(modem, Bytes(stream.begin() + cut, stream.end()));
    EXPECT_EQ(editor.applied, (std::vector<int>{0})) << "the block is still taken";
    // The received stream is masked once as a whole, then split at the same cut to match the two
    // traced reads.
    const std::string received = hidden(stream, answerAt + 12);

    const std::string log = traceLog();
    const std::string expected[] = {
        "] - Отправлены данные: 514458340200AA007F10\r\n",
        "] - Отправлены данные: " + hidden(write[0], 11) + "\r\n",
        "] - Отправлены данные: 514458340400AA25****" +
            toHex(Bytes(password.end() - 2, password.end())) + "\r\n",
        "] - Приняты данные: " + received.substr(0, cut * 2) + "\r\n",
        "] - Приняты данные: " + received.substr(cut * 2) + "\r\n",
    };
    std::size_t at = 0;
    for (const std::string& line : expected) {
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found + line.size();
    }
    // The hex of 4321, 8057 and both PINs with their zero bytes must appear nowhere in the log.
    for (const char* secret : {"E110", "791F", "3132333400", "3536373800"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(RemoteConfigTest, AHangUpClosesThePortAtTheNextTick)
{
    const int modem = dialIn();
    listener.send(modem, kIdentified);
    // A firmware transfer under way stops waiting for its next answer.
    session.state().firmwareUpdating = true;
    session.progressStart(50, 0, "0");
    // The hang-up shows M(57), ends the transfer and the progress, and only requests a stop. The
    // port keeps listening until the next tick, which closes it and resets the link, buttons,
    // search and traffic flag.
    listener.hangUp(modem);
    EXPECT_EQ(view.message(), M(57));
    EXPECT_FALSE(session.state().firmwareUpdating);
    EXPECT_FALSE(session.progressTimerActive());
    EXPECT_TRUE(remote.stopRequested());
    EXPECT_TRUE(listener.listening);
    tick();
    EXPECT_FALSE(listener.listening);
    EXPECT_EQ(page.state(), M(59));
    EXPECT_EQ(page.tag, 0);
    EXPECT_FALSE(session.remoteLink());
    EXPECT_FALSE(session.state().connected);
    EXPECT_EQ(view.buttons.back(), false);
    EXPECT_TRUE(session.state().searching);
    EXPECT_FALSE(remote.trafficSeen());
}

TEST_F(RemoteConfigTest, AResetByThePeerShowsM58OtherErrorsOnlyTrace)
{
    const int modem = dialIn();
    // Error 10060 reaches only the trace, with no message and no stop. The peer reset shows M(58),
    // and its stop closes the port at the next tick.
    listener.fail(modem, 10060);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_FALSE(remote.stopRequested());
    listener.fail(modem, RemoteConfig::kResetByPeer);
    EXPECT_EQ(view.message(), M(58));
    EXPECT_TRUE(remote.stopRequested());
    tick();
    EXPECT_FALSE(remote.isOpen());
    EXPECT_EQ(page.state(), M(59));
}

TEST_F(RemoteConfigTest, ASecondCallerWaitsWhileTheFirstIsIdentifiedAndIsTurnedAwayAfter)
{
    const int first = dialIn("10.1.2.3");
    // A second call while the first caller is unidentified is kept waiting, and the page still
    // names the first caller.
    const int second = listener.connect("10.9.9.9");
    EXPECT_EQ(listener.dropped, 0) << "waits: the first may not be a modem";
    EXPECT_EQ(remote.peerAddress(), "10.1.2.3");
    EXPECT_EQ(page.state(), M(45) + ", IP:10.1.2.3");
    listener.hangUp(second); // its end changes nothing
    EXPECT_FALSE(remote.stopRequested());
    const int third = listener.connect("10.9.9.8");
    listener.send(first, kIdentified);
    EXPECT_TRUE(session.state().connected);
    tick();
    EXPECT_EQ(listener.clients.count(third), 0u) << "the modem is served: the others go";
    // The second caller hung up itself and is not counted. The third is dropped at the tick after
    // identification and the fourth at once, which makes two drops.
    EXPECT_EQ(listener.connect("10.9.9.7") > 0 && listener.dropped == 2, true);
}

TEST_F(RemoteConfigTest, ACallerSilentFor30SecondsIsDroppedAndTheNextServed)
{
    const int silent = dialIn("203.0.113.5");
    const int modem = listener.connect("10.1.2.3");
    // One tick short of the identification limit, the silent caller has had its ten requests and
    // is still the one served.
    tick(RemoteConfig::kIdentifySeconds - 1);
    EXPECT_EQ(remote.peerAddress(), "203.0.113.5");
    EXPECT_EQ(sent(silent).size(), 10u) << "asked at 1, 4, ... 28 s";
    // The limit tick drops it, traces the timeout and makes the waiting modem the peer while the
    // port stays open. The next tick sends the modem its first identification request.
    tick();
    EXPECT_EQ(listener.clients.count(silent), 0u) << "dropped after 30 s";
    EXPECT_TRUE(remote.isOpen()) << "the port stays open for the modem";
    EXPECT_FALSE(remote.stopRequested());
    EXPECT_EQ(remote.peerAddress(), "10.1.2.3");
    EXPECT_NE(traceLog().find("203.0.113.5 не ответил как модем KMX за 30 с"), std::string::npos);
    tick();
    EXPECT_EQ(sent(modem), (std::vector<int>{0x00}));
    listener.send(modem, kIdentified);
    EXPECT_TRUE(session.state().connected);
    EXPECT_EQ(view.caption(), "10.1.2.3: " + TypeDeviceToString(0x1A));
    // Well past the limit, the identified modem is still not dropped.
    tick(RemoteConfig::kIdentifySeconds + 5);
    EXPECT_EQ(listener.clients.count(modem), 1u) << "an identified modem stays";
}

TEST_F(RemoteConfigTest, OnlyAllowedNetworksMayCall)
{
    auto list = AllowList::parse("10.1.0.0/16, 192.0.2.7");
    ASSERT_TRUE(list);
    remote.setAllowed(*list);
    dialIn("203.0.113.5");
    EXPECT_EQ(listener.dropped, 1);
    EXPECT_FALSE(remote.modemConnected());
    EXPECT_NE(traceLog().find("203.0.113.5 отклонён"), std::string::npos);
    EXPECT_EQ(listener.connect("::ffff:192.0.2.7") > 0, true);
    EXPECT_EQ(remote.peerAddress(), "::ffff:192.0.2.7") << "an IPv4 caller seen as IPv6";

    struct Case {
        const char* list;
        bool ok;
    };
    // A prefix longer than 32 bits on an IPv4 address and a non-address fail to parse. An empty
    // list parses and, as the next check shows, allows every caller.
    for (const Case& c :
         {Case{"10.0.0.0/8", true}, Case{"2001:db8::/32,10.1.2.3", true},
          Case{"10.0.0.0/33", false}, Case{"not-an-address", false}, Case{"", true}})
        EXPECT_EQ(bool(AllowList::parse(c.list)), c.ok) << c.list;
    EXPECT_TRUE(AllowList::parse("")->allows("198.51.100.1")) << "no list: everyone";
    // With a /32 prefix the first 32 bits must match: 2001:db9 differs within them, while
    // 2001:db8::1 does not.
    EXPECT_FALSE(AllowList::parse("2001:db8::/32")->allows("2001:db9::1"));
    EXPECT_TRUE(AllowList::parse("2001:db8::/32")->allows("2001:db8::1"));
}

TEST_F(RemoteConfigTest, TheStateNamesTheCallerItsModelAndTheImeiOfItsOwnRecord)
{
    const int first = dialIn("10.1.2.3");
    listener.send(first, kIdentified);
    const std::string model = TypeDeviceToString(0x1A);
    // After identification the state adds the caller's port and model. The IMEI comes only from a
    // monitoring record.
    EXPECT_EQ(page.state(), M(45) + ", IP:10.1.2.3:40001, " + model) << "no record yet";
    EXPECT_EQ(remote.caller().imei, "");
    listener.send(first, recordAnswer("866104058312345"));
    EXPECT_EQ(page.state(), M(45) + ", IP:10.1.2.3:40001, " + model + ", IMEI 866104058312345");
    listener.hangUp(first);
    // The hang-up and the tick close the port, so it is opened again for the next caller.
    tick();

    // The next caller is not named by the record the first one left behind; what it reports
    // is shown with anything but letters and digits as '?' (no line breaks, no look-alikes).
    ASSERT_EQ(remote.open(12500).result, RemoteConfig::Opened::Yes);
    const int second = listener.connect("2001:db8::7", 40002);
    listener.send(second, kIdentified);
    EXPECT_EQ(remote.caller().imei, "");
    // An IPv6 address is put in brackets before the port.
    EXPECT_EQ(page.state(), M(45) + ", IP:[2001:db8::7]:40002, " + model);
    listener.send(second, recordAnswer("86\n6, IMEI 1\x1b[2J"));
    // Of the 16-character text, the first 15 characters are kept. Each newline, comma, space,
    // escape and bracket among them is turned into '?'.
    EXPECT_EQ(remote.caller().imei, "86?6??IMEI?1??2") << "15 characters on the wire";
}

TEST_F(RemoteConfigTest, AWriteOrAPasswordGoesOnlyAfterTheTechnicianSaidYesToThatModem)
{
    // The text that ends the progress when the technician says no.
    const std::string cancelled = lang.GetString("Remote", "Cancelled");
    const struct {
        const char* imei; // what the modem reports; empty: no record at all
        bool yes;
        const char* names; // what the question says
    } rows[] = {
        {"866104058312345", false, "IMEI 866104058312345, адрес 10.1.2.3:40001"},
        {"866104058312345", true, "IMEI 866104058312345, адрес 10.1.2.3:40001"},
        {"", false, "не сообщил свой IMEI (адрес 10.1.2.3:40001"},
        {"", true, "не сообщил свой IMEI (адрес 10.1.2.3:40001"},
    };
    // Each row opens a fresh connection and closes it at the end. The questions are cleared at the
    // start, so the counts are per row.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.imei) + (row.yes ? " yes" : " no"));
        page.questions.clear();
        page.answer = row.yes;
        const int modem = dialIn("10.1.2.3");
        listener.send(modem, kIdentified);
        // Without a record, the question says the IMEI was not reported.
        if (*row.imei)
            listener.send(modem, recordAnswer(row.imei));
        (void)sent(modem);

        session.startWrite();
        ASSERT_EQ(page.questions.size(), 1u);
        EXPECT_NE(page.questions[0].find(row.names), std::string::npos) << page.questions[0];
        EXPECT_NE(page.questions[0].find("Записать в него конфигурацию?"), std::string::npos);
        EXPECT_EQ(page.callers[0].model, TypeDeviceToString(0x1A));
        // A no sends nothing and ends the operation as cancelled. A yes sends the write; the
        // password and the repeated write then follow without a second question.
        if (!row.yes) {
            EXPECT_TRUE(sent(modem).empty()) << "No: nothing of the write goes out";
            EXPECT_EQ(view.progress.back(), "end:" + cancelled);
        } else {
            EXPECT_EQ(sent(modem), (std::vector<int>{0x21}));
            // The modem wants its password: the one typed goes without a second question,
            // and so does the repeat of the write once it is taken.
            listener.send(modem, frame::buildAnswer(0x21, Bytes{4}));
            EXPECT_TRUE(session.sendPassword(1234));
            listener.send(modem, frame::buildAnswer(0x25, Bytes{0}));
            EXPECT_EQ(sent(modem), (std::vector<int>{0x25, 0x21}));
            EXPECT_EQ(page.questions.size(), 1u);
        }

        // A password outside a confirmed write is asked about on its own.
        session.startRead();
        (void)sent(modem);
        // A read answered with 4 wants a password, which outside a confirmed write gets its own
        // question. sendPassword returns the answer given and sends 0x25 only on yes.
        listener.send(modem, frame::buildAnswer(0x20, Bytes{4}));
        EXPECT_EQ(session.sendPassword(1234), row.yes);
        ASSERT_EQ(page.questions.size(), 2u);
        EXPECT_NE(page.questions.back().find("Отправить ему пароль?"), std::string::npos);
        EXPECT_EQ(sent(modem), row.yes ? std::vector<int>{0x25} : std::vector<int>{});
        remote.close();
    }
    const std::string log = traceLog();
    // The trace records each decision with the caller's address and IMEI, or notes that no IMEI
    // was reported.
    EXPECT_NE(log.find("Запись конфигурации модему 10.1.2.3:40001, IMEI 866104058312345: "
                       "отменена"),
              std::string::npos);
    EXPECT_NE(log.find("Отправка пароля модему 10.1.2.3:40001, IMEI не сообщён: подтверждена"),
              std::string::npos);
}

TEST_F(RemoteConfigTest, AYesForACallerThatWentMeanwhileSendsNothing)
{
    const int modem = dialIn("10.1.2.3");
    listener.send(modem, kIdentified);
    (void)sent(modem);
    // The question waits on the technician while the modem hangs up and the port closes.
    page.meanwhile = [&] {
        listener.hangUp(modem);
        tick();
    };
    session.startWrite();
    EXPECT_EQ(page.questions.size(), 1u);
    EXPECT_TRUE(listener.take(modem).empty());
    EXPECT_EQ(view.progress.back(), "end:" + lang.GetString("Remote", "Cancelled"));
}

} // namespace
