// A dispatcher connection to the real service: commands reach the modem table, the
// settings file and the listeners.
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "common/dispatcher_records.h"
#include "common/inifile.h"
#include "server/dispatcher/dispatcher_handler.h"
#include "servertestkit.h"

using namespace kmx;
using namespace kmx::test;

namespace
{

// Copies the bytes of an encoded message into a QByteArray so it can be handed to
// QTcpSocket::write.
QByteArray q(const Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// Reads a reply of a known size. Each pass asks only for the bytes still missing, so it never
// takes bytes of the reply that follows in the same stream. Two replies sent back to back are
// split correctly only because of this.
Bytes readExactly(QTcpSocket& s, qsizetype n)
{
    QByteArray got;
    waitUntil([&] {
        got += s.read(n - got.size());
        return got.size() == n;
    });
    return Bytes(got.begin(), got.end());
}

// Builds an encoded log-in request from a login and a password. Every test sends it before any
// command that needs an authorised dispatcher.
Bytes authenticate(const std::string& login, const std::string& password)
{
    AuthenticateRequest r;
    r.credentials.login = login;
    r.credentials.password = password;
    return r.encode(0);
}

} // namespace

TEST(DispatcherOnTheService, LogsInListsModemsAndSeesTheirLiveState)
{
    ServiceUnderTest s;
    IdentifyRecord id;
    id.imei = "354000000000001";
    id.kind = 10;
    id.signalQuality = 21;
    id.halfPeriod = 30;
    // A modem connects and sends this identify record. The test waits until the table holds the
    // modem's IMEI, so the later count and state requests see one modem.
    auto modem = connectModem(s, id);
    ASSERT_TRUE(waitUntil([&] { return s.service->FindSlotByImei(id.imei) >= 0; }));
    // The listener's log line must be present before the test connects to the dispatcher port.
    ASSERT_TRUE(s.logHas("Открыт порт диспетчера " + std::to_string(s.dispatcherPort)));

    QTcpSocket disp;
    disp.connectToHost(QHostAddress::LocalHost, s.dispatcherPort);
    ASSERT_TRUE(disp.waitForConnected(10000));

    // Without log-in: status 0.
    disp.write(
        q(DispatcherWordMessage{{DispatcherSide::Dispatcher, DispatcherCommand::GetModemCount}, 0}
              .encode()));
    // The reply to a request sent before log-in is the 12-byte short message, and its status is 0.
    EXPECT_EQ(DispatcherShortMessage::decode(readExactly(disp, 12))->header.status, 0);

    // The login differs from the accepted one only in letter case, and it gets status 2. The
    // comparison is therefore case-sensitive.
    disp.write(q(authenticate("Admin", "pelun")));
    EXPECT_EQ(DispatcherShortMessage::decode(readExactly(disp, 12))->header.status, 2);
    disp.write(q(authenticate("admin", "pelun")));
    EXPECT_EQ(DispatcherShortMessage::decode(readExactly(disp, 12))->header.status, 1);
    EXPECT_TRUE(s.waitLog("Диспетчер авторизован. Адрес: 127.0.0.1"));

    // Two requests in one write: both answered, in order.
    ModemStateRequest state;
    state.row = 7;
    state.imei = id.imei;
    // Both encoded requests go out in one write. The handler must split them from a single stream
    // and answer in the same order: the 14-byte count reply first, then the 36-byte state record.
    Bytes two =
        DispatcherWordMessage{{DispatcherSide::Dispatcher, DispatcherCommand::GetModemCount}, 0}
            .encode();
    const Bytes st = state.encode();
    two.insert(two.end(), st.begin(), st.end());
    disp.write(q(two));
    const auto count = DispatcherWordMessage::decode(readExactly(disp, 14));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->value, 1);
    const auto live = ModemStateRecord::decode(readExactly(disp, 36));
    ASSERT_TRUE(live);
    EXPECT_EQ(live->header.status, 0);
    // The row from the request comes back unchanged in the reply, so the dispatcher can place the
    // answer in its own row.
    EXPECT_EQ(live->row, 7);
    EXPECT_EQ(live->signalQuality, 21);
    EXPECT_EQ(live->identified, 1);
    EXPECT_EQ(live->remoteAddress, "127.0.0.1");
    // The modem is the first connection to a fresh table, so it holds slot 0.
    EXPECT_EQ(live->lastPacketTime, s.service->table().slot(0).lastPacketTime);

    // New bridge keys: written, and the modem is dropped so they take effect.
    ModemParamsRecord params;
    params.header = {DispatcherSide::Dispatcher, DispatcherCommand::SetModemParams};
    // The index is echoed as the value of the 14-byte reply; see the check that expects 3.
    params.index = 3;
    params.imei = id.imei;
    params.tcpPort = 30555;
    params.comPort = 12;
    params.toModem = "354000000000002";
    disp.write(q(params.encode()));
    const auto set = DispatcherWordMessage::decode(readExactly(disp, 14));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->header.status, 1);
    EXPECT_EQ(set->value, 3);
    // After the new keys are written, the service drops the modem's connection, so the modem picks
    // them up when it reconnects.
    EXPECT_TRUE(waitUntil([&] { return !modem->isConnected(); }));
    EXPECT_TRUE(s.logHas(id.imei + " : сброс параметров по умолчанию"));
    // The keys are stored in a section named "Modem" followed by the IMEI, under tcpport, comport
    // and tomodem.
    IniFile ini(s.iniPath());
    EXPECT_EQ(ini.readInteger("Modem" + id.imei, "tcpport", 0), 30555);
    EXPECT_EQ(ini.readInteger("Modem" + id.imei, "comport", 0), 12);
    EXPECT_EQ(ini.readString("Modem" + id.imei, "tomodem"), "354000000000002");
}

TEST(DispatcherOnTheService, SetServerParamsAnswersThenMovesBothListeners)
{
    ServiceUnderTest s;
    QTcpSocket disp;
    disp.connectToHost(QHostAddress::LocalHost, s.dispatcherPort);
    ASSERT_TRUE(disp.waitForConnected(10000));
    disp.write(q(authenticate("admin", "pelun")));
    ASSERT_EQ(DispatcherShortMessage::decode(readExactly(disp, 12))->header.status, 1);

    // Two ports that are free now, so both listeners can bind to them when they move.
    const quint16 newModem = freePort(), newDisp = freePort();
    ServerParamsRecord r;
    r.header = {DispatcherSide::Dispatcher, DispatcherCommand::SetServerParams};
    r.modemPort = newModem;
    r.dispatcherPort = newDisp;
    r.tcpMin = 31000;
    r.tcpMax = 31100;
    r.startComPort = 5;
    r.credentials.login = "oper";
    r.credentials.password = "tiger";
    disp.write(q(r.encode(77)));
    const auto answer = DispatcherShortMessage::decode(readExactly(disp, 12));
    ASSERT_TRUE(answer);
    // The answer arrives on the old connection before anything moves. The connection then closes,
    // because the dispatcher listener is reopened on the new port.
    EXPECT_EQ(answer->header.command, 11);
    EXPECT_EQ(answer->header.status, 1);
    EXPECT_TRUE(waitUntil([&] { return disp.state() == QAbstractSocket::UnconnectedState; }));

    EXPECT_TRUE(s.waitLog("Открыт порт модемов " + std::to_string(newModem)));
    EXPECT_TRUE(s.waitLog("Открыт порт диспетчера " + std::to_string(newDisp)));
    EXPECT_EQ(s.service->modemPortNumber(), newModem);
    EXPECT_EQ(s.service->dispatcher().port(), newDisp);
    EXPECT_EQ(s.service->settings().login, "oper");
    EXPECT_EQ(s.service->settings().password, "tiger");
    IniFile ini(s.iniPath());
    // The stored password carries the "enc:" prefix rather than the plain text that was sent.
    EXPECT_TRUE(ini.readString("Config", "disppass").rfind("enc:", 0) == 0) << "never in the clear";

    // A log-in with the new credentials on the new port shows that the settings took effect.
    QTcpSocket again;
    again.connectToHost(QHostAddress::LocalHost, newDisp);
    ASSERT_TRUE(again.waitForConnected(10000));
    again.write(q(authenticate("oper", "tiger")));
    EXPECT_EQ(DispatcherShortMessage::decode(readExactly(again, 12))->header.status, 1);
}

TEST(DispatcherOnTheService, EqualPortsOpenTheModemListenerOnly)
{
    ServiceUnderTest s;
    // The service is stopped and the settings file is rewritten before it starts again, so the new
    // port values are read at start-up.
    s.service->ServiceStop();
    IniFile ini(s.iniPath());
    // The dispatcher port is set equal to the modem port, so the two listeners collide.
    ini.writeInteger("Config", "dispport", s.modemPort);
    s.service->ServiceStart();
    EXPECT_TRUE(s.service->modemPortActive());
    EXPECT_FALSE(s.service->dispatcher().isListening());
    const std::string log = s.log();
    // The modem listener's open line must come before the dispatcher's error line. This shows the
    // modem port is opened first and keeps the port.
    const auto a = log.rfind("Открыт порт модемов " + std::to_string(s.modemPort));
    const auto b = log.rfind("Ошибка открытия порта диспетчера");
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
}

TEST(DispatcherOnTheService, ServerParamsTellThePortsTheListenersReallyHave)
{
    ServiceUnderTest s;
    // "modemsport=0" lets the system choose the port: the answer says which it chose.
    ASSERT_TRUE(IniFile(s.iniPath()).writeInteger("Config", "modemsport", 0));
    s.service->ServiceStart();
    ASSERT_TRUE(s.service->modemPortActive());
    // With port 0 in the settings, the system assigns a port. It is never 0 once listening.
    const quint16 chosen = s.service->modemPortNumber();
    ASSERT_NE(chosen, 0);
    QTcpSocket disp;
    disp.connectToHost(QHostAddress::LocalHost, s.dispatcherPort);
    ASSERT_TRUE(disp.waitForConnected(10000));
    disp.write(q(authenticate("admin", "pelun")));
    ASSERT_EQ(DispatcherShortMessage::decode(readExactly(disp, 12))->header.status, 1);
    disp.write(q(DispatcherShortMessage{
        DispatcherHeader(DispatcherSide::Dispatcher, DispatcherCommand::GetServerParams)}
                     .encode()));
    const auto answer = ServerParamsRecord::decode(readExactly(disp, 40));
    ASSERT_TRUE(answer);
    // The reply reports the port the listener really holds, not the 0 from the settings.
    EXPECT_EQ(answer->modemPort, chosen);
    EXPECT_EQ(answer->dispatcherPort, s.dispatcherPort);
}
