// The service on loopback with simulated field modems and local clients, in process, so
// the keep-alive timer's handler can be called directly.
#include <QTcpSocket>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

#include "common/codepage.h"
#include "common/inifile.h"
#include "server/bridges/localtcpport.h"
#include "server/packet/modempacket.h"
#include "server/sessions/modemconnection.h"
#include "servertestkit.h"

using namespace kmx;
using namespace kmx::test;

namespace
{

// Builds the record a field modem sends when it identifies; k becomes halfPeriod. The tests expect
// the service's keep-alive period to be twice it: the default 30 gives 60.
IdentifyRecord identity(const std::string& imei, std::uint8_t k = 30)
{
    IdentifyRecord r;
    r.imei = imei;
    r.kind = 10;
    r.name = "Котельная";
    r.serial = 4321;
    r.fwMajor = 3;
    r.fwMinor = 7;
    r.number1 = "+79990001122";
    r.number2 = "42";
    r.halfPeriod = k;
    r.signalQuality = 18;
    return r;
}

// Waits until some slot holds this IMEI and carries the identified flag. A slot found before
// identification finishes does not count yet.
bool identified(ServiceUnderTest& s, const std::string& imei)
{
    return waitUntil([&] {
        int slot = s.service->FindSlotByImei(imei);
        return slot >= 0 && s.service->table().slot(slot).identified;
    });
}

// Returns null if the loopback connect does not finish within 10 seconds; callers check this with
// ASSERT_TRUE.
std::unique_ptr<QTcpSocket> localClient(quint16 port)
{
    auto c = std::make_unique<QTcpSocket>();
    c->connectToHost(QHostAddress::LocalHost, port);
    if (!c->waitForConnected(10000))
        return nullptr;
    return c;
}

// Appends each data payload the modem receives to into, which is captured by reference, so into
// must outlive the modem.
QByteArray collect(FieldModem& m, std::vector<QByteArray>& into)
{
    QObject::connect(&m, &FieldModem::dataReceived, &m,
                     [&into](const QByteArray& d) { into.push_back(d); });
    return {};
}

} // namespace

TEST(ModemSessions, IdentificationFillsTheSlotWritesTheSectionAndLogs)
{
    ServiceUnderTest s;
    // A fixed clock makes the last packet time exactly this value.
    s.service->setClock([] { return 1520258829; });
    auto m = connectModem(s, identity("861111111111111"));
    ASSERT_TRUE(identified(s, "861111111111111"));
    const ModemSlot& slot = s.service->table().slot(0);
    EXPECT_EQ(slot.type, "KMX 232(485)");
    // Firmware 3.7 is written as the major number in two digits, the minor number in four digits,
    // and a zero field.
    EXPECT_EQ(slot.firmware, "03.0007.0000");
    // Twice the half period of 30 that identity sets.
    EXPECT_EQ(slot.keepAlivePeriod, 60);
    EXPECT_EQ(slot.signalQuality, 18);
    EXPECT_EQ(slot.remoteAddress, "127.0.0.1");
    EXPECT_EQ(slot.lastPacketTime, 1520258829);

    IniFile ini(s.iniPath());
    const std::string sec = "Modem861111111111111";
    EXPECT_EQ(ini.readString(sec, "imei"), "861111111111111");
    EXPECT_EQ(ini.readString(sec, "type"), "KMX 232(485)");
    EXPECT_EQ(ini.readString(sec, "name"), "Котельная");
    EXPECT_EQ(ini.readString(sec, "fw"), "03.0007.0000");
    EXPECT_EQ(ini.readString(sec, "number1"), "+79990001122");
    EXPECT_EQ(ini.readString(sec, "number2"), "42");
    EXPECT_EQ(ini.readInteger(sec, "serial", 0), 4321);

    const std::string log = s.log();
    // Log lines of an identified modem carry the address and then the IMEI, separated by " : ".
    const std::string p = "127.0.0.1 : 861111111111111";
    const auto a = log.find("127.0.0.1 : объект подключен! Его индекс в структуре 0");
    const auto b = log.find(p + " : Заголовок");
    const auto c = log.find(p + " : Чистка дубликатов");
    const auto d = log.find(p + " : Обновлена информация в ini файле");
    ASSERT_NE(d, std::string::npos) << log;
    // The connect line must come first, followed by the three identification lines in this order.
    EXPECT_TRUE(a < b && b < c && c < d) << log;

    // A later signal packet updates the same slot in place.
    m->sendSignal(25);
    ASSERT_TRUE(waitUntil([&] { return s.service->table().slot(0).signalQuality == 25; }));
}

TEST(ModemSessions, KeepAliveDropsASilentModemAfterTwiceK)
{
    ServiceUnderTest s;
    auto m = connectModem(s, identity("862222222222222", 1));
    ASSERT_TRUE(identified(s, "862222222222222"));
    // With a half period of 1 the period is 2 ticks: the first tick leaves the slot in place and
    // the second drops it.
    s.service->Timer1Timer();
    EXPECT_EQ(s.service->FindSlotByImei("862222222222222"), 0);
    s.service->Timer1Timer();
    EXPECT_EQ(s.service->FindSlotByImei("862222222222222"), -1);
    // Dropping the slot also closes the socket, which the modem sees through the event loop.
    EXPECT_TRUE(waitUntil([&] { return !m->isConnected(); }));
    EXPECT_TRUE(s.logHas("862222222222222 : сброс параметров по умолчанию"));
}

TEST(ModemSessions, ADuplicateImeiTakesTheSlotAndClosesTheOlderConnection)
{
    // The section for this IMEI assigns it a free TCP port.
    ServiceUnderTest s("[Modem863333333333333]\r\ntcpport=" + std::to_string(freePort()) + "\r\n");
    auto first = connectModem(s, identity("863333333333333"));
    ASSERT_TRUE(identified(s, "863333333333333"));
    // The second comes from another loopback address, so the log tells them apart.
    auto second = std::make_unique<FieldModem>(identity("863333333333333"));
    QObject::connect(second.get(), &FieldModem::connected, second.get(),
                     [p = second.get()] { p->sendIdentify(); });
    second->socket().bind(QHostAddress("127.0.0.2"));
    second->connectTo("127.0.0.1", s.modemPort);
    // The newcomer gets slot 1 at connect time while slot 0 still holds the first modem.
    // Identifying moves the IMEI to slot 1 and frees slot 0.
    ASSERT_TRUE(waitUntil([&] { return s.service->table().slot(1).identified == 1; }));
    EXPECT_TRUE(s.service->table().slot(0).isFree());
    EXPECT_EQ(s.service->FindSlotByImei("863333333333333"), 1);
    EXPECT_TRUE(s.logHas("127.0.0.2 : 863333333333333 : Чистка дубликатов"));
    EXPECT_TRUE(s.logHas("127.0.0.2 : 863333333333333 : IMEI занят соединением с адреса "
                         "127.0.0.1, прежнее соединение закрыто"));
    EXPECT_TRUE(waitUntil([&] { return !first->isConnected(); })) << "the older one is closed";
    // Only the second connection remains.
    EXPECT_EQ(s.service->modemConnectionCount(), 1);

    // The genuine modem comes back at once and takes its slot back the same way.
    first->connectTo("127.0.0.1", s.modemPort);
    ASSERT_TRUE(waitUntil([&] {
        const int slot = s.service->FindSlotByImei("863333333333333");
        // It must land in a slot other than 1, which the second connection holds.
        return slot >= 0 && slot != 1 && s.service->table().slot(slot).identified;
    }));
    EXPECT_TRUE(waitUntil([&] { return !second->isConnected(); }));
}

TEST(ModemSessions, EveryWayOfEndingAConnectionLogsAndFreesTheSameOnce)
{
    // Each way ends the same identified modem on a fresh service and a fresh port, so the log
    // lines of one round do not carry into the next.
    enum Way { PeerCloses, SocketError, KeepAlive, PortCloses };
    for (Way way : {PeerCloses, SocketError, KeepAlive, PortCloses}) {
        // SCOPED_TRACE prints the enum's number, which names the failing way.
        SCOPED_TRACE(way);
        const quint16 port = freePort();
        ServiceUnderTest s("[Modem861515151515151]\r\ntcpport=" + std::to_string(port) + "\r\n");
        // A half period of 1 lets the KeepAlive case drop the modem in two ticks.
        auto m = connectModem(s, identity("861515151515151", 1));
        ASSERT_TRUE(identified(s, "861515151515151"));
        // The handle is kept so the repeated close calls can name the connection after its slot
        // has been freed.
        const std::uint32_t handle = s.service->table().slot(0).handle;
        const auto conns = s.service->findChildren<ModemConnection*>();
        // Exactly one ModemConnection child exists, so its socket is this modem's.
        ASSERT_EQ(conns.size(), 1);
        // A close raised while the close runs (the abort's own disconnect event, or any
        // other path) does nothing twice.
        QObject::connect(conns[0]->socket(), &StreamSocket::disconnected, [&] {
            s.service->DropModem(handle);
            s.service->ModemPortClientDisconnect(handle);
            s.service->ModemPortClientError(handle, QAbstractSocket::NetworkError);
        });
        // Only log text written after this offset is checked, since the identification lines come
        // before it.
        const std::size_t mark = s.log().size();
        switch (way) {
        case PeerCloses:
            m->disconnectFromServer();
            // The peer's close arrives through the event loop, so the test waits for its line. The
            // other three ways must log before returning, because the log is read right after.
            ASSERT_TRUE(s.waitLog("127.0.0.1 : объект отключен!"));
            break;
        case SocketError:
            s.service->ModemPortClientError(handle, QAbstractSocket::NetworkError);
            break;
        case KeepAlive:
            s.service->Timer1Timer();
            s.service->Timer1Timer();
            break;
        case PortCloses:
            s.service->ServiceStop();
            break;
        }
        s.service->DropModem(handle); // and once more after it
        const std::string after = s.log().substr(mark);
        const std::vector<std::string> lines = {"861515151515151 : сброс параметров по умолчанию",
                                                "Закрытие TCP порта " + std::to_string(port),
                                                "127.0.0.1 : объект отключен!"};
        std::size_t at = 0;
        // Each line must appear after the previous one. A find equal to rfind shows that it
        // appears only once.
        for (const std::string& line : lines) {
            const auto found = after.find(line, at);
            ASSERT_NE(found, std::string::npos) << line << "\n" << after;
            EXPECT_EQ(found, after.rfind(line)) << "once: " << line << "\n" << after;
            at = found;
        }
        EXPECT_TRUE(s.service->table().slot(0).isFree());
        EXPECT_EQ(s.service->modemConnectionCount(), 0);
        EXPECT_TRUE(waitUntil([&] { return !m->isConnected(); }));
    }
}

TEST(ModemSessions, AConnectionThatNeverIdentifiesIsDroppedOnTheSixtiethTick)
{
    ServiceUnderTest s;
    // Three raw sockets connect and never identify; they take slots 0 to 2.
    std::vector<std::unique_ptr<StalledPeer>> silent;
    for (int i = 0; i < 3; ++i)
        silent.push_back(std::make_unique<StalledPeer>(s.modemPort));
    ASSERT_TRUE(waitUntil([&] { return s.service->modemConnectionCount() == 3; }));
    // A half period of 100 keeps the identified modem clear of the keep-alive over these 60 ticks.
    auto modem = connectModem(s, identity("861616161616161", 100));
    ASSERT_TRUE(identified(s, "861616161616161"));
    // Ticks 1 to 59 leave every connection in place.
    for (int tick = 1; tick < 60; ++tick)
        s.service->Timer1Timer();
    EXPECT_EQ(s.service->modemConnectionCount(), 4);
    EXPECT_FALSE(s.logHas("не представился"));
    // The sixtieth tick closes the three silent connections together.
    s.service->Timer1Timer();
    EXPECT_EQ(s.service->modemConnectionCount(), 1);
    const std::string line = "127.0.0.1 : объект не представился за 60 с, соединение закрыто";
    const std::string log = s.log();
    std::size_t count = 0;
    // Counts every occurrence of the line; each of the three closes logs its own.
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << log;
    for (auto& peer : silent)
        EXPECT_TRUE(waitUntil([&] { return peer->closedByPeer(); }));
    // The modem keeps slot 3, which it got at connect time, after the slots before it are freed.
    EXPECT_EQ(s.service->FindSlotByImei("861616161616161"), 3);
    EXPECT_TRUE(modem->isConnected());
}

TEST(ModemSessions, ForwardingFollowsTheTargetsReResolution)
{
    // A's section names B in tomodem, so the data A sends is meant for B.
    ServiceUnderTest s("[Modem86000000000000A]\r\ntomodem=86000000000000B\r\n");
    auto a = connectModem(s, identity("86000000000000A"));
    ASSERT_TRUE(identified(s, "86000000000000A"));
    auto b = connectModem(s, identity("86000000000000B"));
    ASSERT_TRUE(identified(s, "86000000000000B"));
    std::vector<QByteArray> atB;
    std::vector<QByteArray> rawAtB;
    QObject::connect(b.get(), &FieldModem::packetReceived, b.get(),
                     [&](quint8, const QByteArray& payload, const QByteArray& raw) {
                         atB.push_back(payload);
                         rawAtB.push_back(raw);
                     });

    a->sendData("first"); // resolves B, not passed on
    a->sendData("second");
    a->sendData("third");
    ASSERT_TRUE(waitUntil([&] { return atB.size() >= 2; }));
    // This gives any further packet time to arrive, so an extra forwarded copy would be counted.
    spin(100);
    ASSERT_EQ(atB.size(), 2u);
    EXPECT_EQ(atB[0], "second");
    EXPECT_EQ(atB[1], "third");
    // The raw bytes B received must equal a fresh encoding of the same payload.
    const Bytes expected = ModemPacket::encode(PacketData, asBytes(std::string("second")));
    EXPECT_EQ(rawAtB[0], QByteArray(reinterpret_cast<const char*>(expected.data()),
                                    qsizetype(expected.size())))
        << "passed on unchanged, framing and check byte included";

    // B leaves; C takes B's slot: A's data never reaches C.
    const int bSlot = s.service->FindSlotByImei("86000000000000B");
    b->disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return s.service->table().slot(bSlot).isFree(); }));
    auto c = connectModem(s, identity("86000000000000C"));
    ASSERT_TRUE(identified(s, "86000000000000C"));
    // C takes the freed slot, so a forward that still pointed at the slot number would reach C.
    ASSERT_EQ(s.service->FindSlotByImei("86000000000000C"), bSlot);
    std::vector<QByteArray> atC;
    collect(*c, atC);
    a->sendData("fourth");
    a->sendData("fifth");
    // Waiting for A's data line shows the service handled the sends before the empty check; the
    // spin then gives any forward time to arrive.
    ASSERT_TRUE(s.waitLog("86000000000000A : Данные"));
    spin(300);
    EXPECT_TRUE(atC.empty());
}

TEST(PortBridging, TwoLocalClientsBothGetTheModemsDataAndBothReachIt)
{
    const quint16 port = freePort();
    ServiceUnderTest s("[Modem864444444444444]\r\ntcpport=" + std::to_string(port) + "\r\n");
    auto m = connectModem(s, identity("864444444444444"));
    // The test waits for the port line, since clients can only connect once the port is open.
    ASSERT_TRUE(s.waitLog(" : Открыт TCP порт " + std::to_string(port) + ". Индекс в структуре 0"));
    auto c1 = localClient(port);
    auto c2 = localClient(port);
    ASSERT_TRUE(c1 && c2);
    // Both clients must be accepted before the modem sends, or one of them could miss the data.
    ASSERT_TRUE(waitUntil([&] { return s.service->tcpPortOf(0)->clientCount() == 2; }));

    m->sendData("to both");
    // Seven bytes is the length of "to both".
    ASSERT_TRUE(waitUntil([&] { return c1->bytesAvailable() >= 7 && c2->bytesAvailable() >= 7; }));
    EXPECT_EQ(c1->readAll(), "to both");
    EXPECT_EQ(c2->readAll(), "to both");
    EXPECT_TRUE(s.logHas(" : Отправлены данные на TCP порт " + std::to_string(port)));

    std::vector<QByteArray> atModem;
    collect(*m, atModem);
    c1->write("from one");
    // Each write is waited for before the next, so the two payloads arrive as separate entries in
    // a known order.
    ASSERT_TRUE(waitUntil([&] { return atModem.size() == 1; }));
    c2->write("from two");
    ASSERT_TRUE(waitUntil([&] { return atModem.size() == 2; }));
    EXPECT_EQ(atModem[0], "from one");
    EXPECT_EQ(atModem[1], "from two");
    EXPECT_TRUE(s.logHas("Поиск TCP порта " + std::to_string(port) + " в структуре"));
    EXPECT_TRUE(s.logHas(" : Отправлены данные с TCP порта " + std::to_string(port) +
                         ". Индекс в структуре 0"));

    // 1500 bytes at once reach the modem as packets of at most 1020 bytes, in order.
    atModem.clear();
    // The letters a to z repeat, so a reordered or dropped piece changes the joined bytes.
    QByteArray big(1500, 'x');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    c1->write(big);
    ASSERT_TRUE(waitUntil([&] {
        qsizetype n = 0;
        for (const auto& d : atModem)
            n += d.size();
        return n >= 1500;
    }));
    // 1500 bytes is more than the 1020-byte limit, so it takes at least two packets, for example
    // 1020 and 480.
    EXPECT_GE(atModem.size(), 2u);
    QByteArray joined;
    for (const auto& d : atModem) {
        EXPECT_LE(d.size(), 1020);
        joined += d;
    }
    EXPECT_EQ(joined, big);
}

TEST(PortBridging, ClosingOnResetAndASecondResetLogsPortZero)
{
    const quint16 port = freePort();
    ServiceUnderTest s("[Modem865555555555555]\r\ntcpport=" + std::to_string(port) + "\r\n");
    auto m = connectModem(s, identity("865555555555555"));
    ASSERT_TRUE(identified(s, "865555555555555"));
    m->disconnectFromServer();
    ASSERT_TRUE(s.waitLog("Закрытие TCP порта " + std::to_string(port)));
    EXPECT_TRUE(s.waitLog("127.0.0.1 : объект отключен!"));
    // A reset of the already cleared slot is expected to log port 0 and leave the port inactive.
    s.service->ResetSlot(0);
    EXPECT_TRUE(s.logHas("Закрытие TCP порта 0"));
    EXPECT_FALSE(s.service->tcpPortOf(0)->isActive());
}

TEST(PortBridging, AClientThatStopsReadingIsCutOffAndHoldsUpNobody)
{
    const quint16 port = freePort();
    ServiceUnderTest s("[Modem866666666666666]\r\ntcpport=" + std::to_string(port) + "\r\n");
    auto m = connectModem(s, identity("866666666666666"));
    ASSERT_TRUE(identified(s, "866666666666666"));
    // The stalled client never reads, so its 4096-byte receive buffer fills first.
    StalledPeer stalled(port);
    ASSERT_TRUE(stalled.ok());
    auto live = localClient(port);
    ASSERT_TRUE(live);
    ASSERT_TRUE(waitUntil([&] { return s.service->tcpPortOf(0)->clientCount() == 2; }));

    // Far more than the bound plus what the kernel buffers on loopback.
    const QByteArray chunk(1020, 'z');
    qint64 sent = 0, received = 0;
    bool cutOff = false;
    // Each round sends 50 chunks of 1020 bytes, which is 51000 bytes. There are at most 200
    // rounds, or 10,200,000 bytes, and the loop stops as soon as the cut-off line is logged.
    for (int round = 0; round < 200 && !cutOff; ++round) {
        for (int i = 0; i < 50; ++i)
            m->sendData(chunk);
        sent += 50 * chunk.size();
        // received accumulates across polls and rounds. A round passes only when the live client
        // has every byte sent so far, so the stalled client is never allowed to slow it.
        ASSERT_TRUE(waitUntil([&] {
            received += live->readAll().size();
            return received == sent;
        })) << "the live client keeps getting everything";
        cutOff = s.logHas("не принимает данные и отключен");
    }
    EXPECT_TRUE(cutOff);
    // Only the live client remains after the stalled one is cut off.
    EXPECT_TRUE(waitUntil([&] { return s.service->tcpPortOf(0)->clientCount() == 1; }));
}

TEST(ModemSessions, AModemThatStopsReadingGetsItsQueueBounded)
{
    const quint16 port = freePort();
    ServiceUnderTest s("[Modem867777777777777]\r\ntcpport=" + std::to_string(port) + "\r\n");
    // The modem is a raw socket that sends but never reads, so the service's queue toward it can
    // only grow.
    StalledPeer modem(s.modemPort);
    ASSERT_TRUE(modem.ok());
    // The identify packet is framed by hand, since StalledPeer knows nothing of the protocol.
    const Bytes id = ModemPacket::encode(PacketIdentify, identity("867777777777777").encode());
    ASSERT_TRUE(
        modem.send(QByteArray(reinterpret_cast<const char*>(id.data()), qsizetype(id.size()))));
    ASSERT_TRUE(identified(s, "867777777777777"));
    auto other = connectModem(s, identity("868888888888888"));
    ASSERT_TRUE(identified(s, "868888888888888"));

    auto client = localClient(port);
    ASSERT_TRUE(client);
    const QByteArray chunk(1020, 'q');
    // At most 400 chunks of 1020 bytes, 408000 bytes in all. Each write is waited for and then the
    // loop yields a millisecond so the service can forward it.
    for (int round = 0; round < 400 && !s.logHas("Модем не принимает данные"); ++round) {
        client->write(chunk);
        client->waitForBytesWritten(1000);
        spin(1);
    }
    EXPECT_TRUE(s.logHas("127.0.0.1 : 867777777777777 : Модем не принимает данные"));
    // The service goes on serving the other modem.
    const std::size_t before = s.log().size();
    other->sendSignal(3);
    // The signal and data packets show that the other modem's session still runs.
    other->sendData("alive");
    EXPECT_TRUE(waitUntil(
        [&] { return s.log().find("868888888888888 : Данные", before) != std::string::npos; }));
}

TEST(ModemSessions, The257thConnectionIsRefused)
{
    ServiceUnderTest s;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    // One more than the 256 connections the service holds; all are started without waiting.
    for (int i = 0; i < 257; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, s.modemPort);
    }
    ASSERT_TRUE(s.waitLog("Попытка подключения. Нет свободных ячеек!!!"))
        << s.service->modemConnectionCount();
    // Slots 0 to 255 are taken; the extra connection is refused.
    EXPECT_EQ(s.service->modemConnectionCount(), 256);
    EXPECT_TRUE(waitUntil([&] {
        int closed = 0;
        for (auto& so : sockets)
            closed += so->state() == QAbstractSocket::UnconnectedState;
        // Exactly one socket, the refused one, must end up unconnected.
        return closed == 1;
    }));
    EXPECT_TRUE(s.logHas("объект подключен! Его индекс в структуре 255"));
}

TEST(ModemSessions, GarbageAndBrokenPacketsChangeNothing)
{
    ServiceUnderTest s;
    // A raw connection that never identifies takes slot 0.
    StalledPeer junk(s.modemPort);
    ASSERT_TRUE(waitUntil([&] { return s.service->modemConnectionCount() == 1; }));
    QByteArray noise(64 * 1024, 0);
    // A linear congruential step with a fixed seed gives the same 64 KiB of noise on every run;
    // the top byte of each state is used.
    std::uint32_t x = 12345;
    for (auto& ch : noise) {
        x = x * 1103515245u + 12345u;
        ch = static_cast<char>(x >> 24);
    }
    ASSERT_TRUE(junk.send(noise));
    Bytes badCheck = ModemPacket::encode(PacketData, asBytes(std::string("x")));
    // Flipping bits of the last byte, the check byte, breaks an otherwise valid data packet.
    badCheck.back() ^= 0x55;
    ASSERT_TRUE(junk.send(
        QByteArray(reinterpret_cast<const char*>(badCheck.data()), qsizetype(badCheck.size()))));
    spin(300);
    EXPECT_FALSE(s.service->table().slot(0).identified);

    std::int64_t now = 1000;
    // The clock reads now by reference, so changing now moves the service's time.
    s.service->setClock([&] { return now; });
    auto m = connectModem(s, identity("869999999999999"));
    ASSERT_TRUE(identified(s, "869999999999999"));
    const int slot = s.service->FindSlotByImei("869999999999999");
    // Any packet handled from here on would record 2000.
    now = 2000;
    Bytes bad = ModemPacket::encode(PacketSignal, Bytes{31});
    // Flipping the lowest bit of the check byte makes the signal packet invalid.
    bad.back() ^= 1;
    m->sendRaw(QByteArray(reinterpret_cast<const char*>(bad.data()), qsizetype(bad.size())));
    spin(300);
    // A broken packet does not even touch the last packet time.
    EXPECT_NE(s.service->table().slot(slot).signalQuality, 31);
    EXPECT_EQ(s.service->table().slot(slot).lastPacketTime, 1000);
    m->sendSignal(7); // after the bad one: the next read starts afresh
    ASSERT_TRUE(waitUntil([&] { return s.service->table().slot(slot).signalQuality == 7; }));
    // The good packet records the time that was set before the bad one.
    EXPECT_EQ(s.service->table().slot(slot).lastPacketTime, 2000);
}

TEST(ModemSessions, StrayBytesBeforePacketsCostNoPacketAndNoDrop)
{
    const quint16 port = freePort();
    ServiceUnderTest s("[Modem861212121212121]\r\ntcpport=" + std::to_string(port) + "\r\n");
    StalledPeer modem(s.modemPort);
    ASSERT_TRUE(modem.ok());
    auto send = [&](const Bytes& b) {
        return modem.send(QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())));
    };
    // The identify packet is framed by hand and sent over the raw socket.
    ASSERT_TRUE(send(ModemPacket::encode(PacketIdentify, identity("861212121212121", 2).encode())));
    ASSERT_TRUE(identified(s, "861212121212121"));
    auto client = localClient(port);
    ASSERT_TRUE(client);
    ASSERT_TRUE(waitUntil([&] { return s.service->tcpPortOf(0)->clientCount() == 1; }));

    // "\r\n" in a write of its own (on loopback it is waiting for the server at once, so
    // the server reads it alone), then 12 data packets in one write.
    ASSERT_TRUE(modem.send("\r\n"));
    spin(50);
    Bytes packets;
    QByteArray expected;
    for (int i = 0; i < 12; ++i) {
        const std::string payload = "packet " + std::to_string(i) + ";";
        // appendTo adds each framed packet to one buffer, so all twelve go out in a single write.
        ModemPacket::appendTo(packets, PacketData, asBytes(payload));
        expected += QByteArray::fromStdString(payload);
    }
    ASSERT_TRUE(send(packets));
    QByteArray got;
    // The client may get the payloads over several reads, so they are gathered until the expected
    // size is reached.
    ASSERT_TRUE(waitUntil([&] {
        got += client->readAll();
        return got.size() >= expected.size();
    })) << got.toStdString();
    // The payloads arrive joined, with no framing and no stray bytes.
    EXPECT_EQ(got, expected);

    // K = 2: without a packet for 4 ticks the modem would be dropped; a signal packet
    // every tick keeps it, also right after more stray bytes.
    for (std::uint8_t csq = 1; csq <= 8; ++csq) {
        // Stray bytes sent before the fourth signal packet show that the session recovers mid-run.
        if (csq == 4) {
            ASSERT_TRUE(modem.send("\r\n"));
            spin(50);
        }
        ASSERT_TRUE(send(ModemPacket::encode(PacketSignal, Bytes{csq})));
        ASSERT_TRUE(waitUntil([&] { return s.service->table().slot(0).signalQuality == csq; }));
        // One tick follows each packet: eight ticks pass, twice the four that would drop a silent
        // modem.
        s.service->Timer1Timer();
    }
    EXPECT_EQ(s.service->FindSlotByImei("861212121212121"), 0);
}

TEST(ModemSessions, TheLogLinesOfABurstAreInTheFileWholeAndInOrderAfterTheLoopsPass)
{
    const quint16 port = freePort();
    ServiceUnderTest s("[Modem861313131313131]\r\ntcpport=" + std::to_string(port) + "\r\n");
    StalledPeer modem(s.modemPort);
    ASSERT_TRUE(modem.ok());
    auto send = [&](const Bytes& b) {
        return modem.send(QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())));
    };
    ASSERT_TRUE(send(ModemPacket::encode(PacketIdentify, identity("861313131313131").encode())));
    ASSERT_TRUE(identified(s, "861313131313131"));
    auto client = localClient(port);
    ASSERT_TRUE(client);
    ASSERT_TRUE(waitUntil([&] { return s.service->tcpPortOf(0)->clientCount() == 1; }));

    // 40 data packets in one write: the service handles them in one pass of its loop.
    const int burst = 40;
    Bytes packets;
    QByteArray expected;
    for (int i = 0; i < burst; ++i) {
        const std::string payload = "burst " + std::to_string(i) + ";";
        ModemPacket::appendTo(packets, PacketData, asBytes(payload));
        expected += QByteArray::fromStdString(payload);
    }
    ASSERT_TRUE(send(packets));
    QByteArray got;
    ASSERT_TRUE(waitUntil([&] {
        got += client->readAll();
        return got.size() >= expected.size();
    }));
    EXPECT_EQ(got, expected);

    // The file as the loop left it, read without flushing the log.
    const std::string log = readLog(s.home.file("Log"));
    const std::string from = "127.0.0.1 : 861313131313131";
    const std::string lines[2] = {from + " : Данные", from + " : Отправлены данные на TCP порт " +
                                                          std::to_string(port)};
    // Finds the first data line by the "] - " that ends its time stamp.
    std::size_t at = log.find("] - " + lines[0]);
    ASSERT_NE(at, std::string::npos) << log;
    // Moves back to the start of that line, two bytes past the CRLF before it.
    at = log.rfind("\r\n", at) + 2;
    // Eighty lines alternate: a data line, then the line for sending that data to the port.
    for (int i = 0; i < 2 * burst; ++i) {
        const std::size_t end = log.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "line " << i << " is missing or cut:\n" << log;
        const std::string line = log.substr(at, end - at);
        // "[hh:mm:ss.mmm] - " and the line's whole text.
        ASSERT_EQ(line.size(), 17 + lines[i % 2].size()) << line;
        EXPECT_EQ(line[0], '[');
        // Offset 13 is the closing bracket.
        EXPECT_EQ(line.substr(13, 4), "] - ");
        EXPECT_EQ(line.substr(17), lines[i % 2]) << "line " << i;
        // Skips the CRLF to reach the next line.
        at = end + 2;
    }
}

TEST(PortBridging, RelayedBytesAndTheirLogLinesAreExactlyThese)
{
    // The bytes on both wires and in the log file, spelled out by hand: the relay's fast
    // paths must never change one of them. The IMEI holds letters that Windows-1251 keeps
    // in its upper half, one of them (№) outside the Cyrillic block.
    const quint16 port = freePort();
    // The section name is written as bytes of the 8-bit code page, while identity gets UTF-8 text.
    // The port opens only if the service matches the two.
    ServiceUnderTest s("[Modem35\xB9\xC6\xE8\xEC\xA8"
                       "0001]\r\ntcpport=" +
                       std::to_string(port) + "\r\n");
    // A 64 KiB receive buffer, since this peer does read what the client sends.
    StalledPeer modem(s.modemPort, 1 << 16);
    ASSERT_TRUE(modem.ok());
    auto send = [&](const QByteArray& b) { return modem.send(b); };
    ASSERT_TRUE(send(QByteArray::fromStdString([] {
        const Bytes b = ModemPacket::encode(PacketIdentify, identity("35№ЖимЁ0001").encode());
        return std::string(b.begin(), b.end());
    }())));
    ASSERT_TRUE(identified(s, "35№ЖимЁ0001"));
    auto client = localClient(port);
    ASSERT_TRUE(client);
    ASSERT_TRUE(waitUntil([&] { return s.service->tcpPortOf(0)->clientCount() == 1; }));

    // Modem to client: type 1, length 5 little-endian, payload, XOR of the bytes before it.
    const QByteArray payload("\x00\xFF\r\n\x01", 5);
    // The check byte: 01 ^ 05 ^ 00 ^ 00 ^ FF ^ 0D ^ 0A ^ 01 gives FD.
    ASSERT_TRUE(send(QByteArray("\x01\x05\x00", 3) + payload + QByteArray(1, '\xFD')));
    QByteArray atClient;
    ASSERT_TRUE(waitUntil([&] {
        atClient += client->readAll();
        return atClient.size() >= payload.size();
    }));
    // The client gets only the payload, with every control byte unchanged.
    EXPECT_EQ(atClient, payload);

    // Client to modem: the same framing around what the client wrote.
    client->write(QByteArray("xyz\x00\x80", 5));
    QByteArray atModem;
    ASSERT_TRUE(waitUntil([&] {
        atModem += modem.readNow();
        return atModem.size() >= 9;
    }));
    // The header is 01 05 00, then the five bytes, then the check byte: 01 ^ 05 ^ 78 ^ 79 ^ 7A ^
    // 80, with the zero bytes dropped, gives FF.
    EXPECT_EQ(atModem, QByteArray("\x01\x05\x00xyz\x00\x80\xFF", 9));

    // The log is flushed so deferred lines are in the files; every file in the Log folder is
    // joined and searched.
    s.service->log().flush();
    std::string log;
    for (const auto& f : std::filesystem::directory_iterator(s.home.file("Log")))
        log += readFile(f.path().string());
    // The prefix and lines are compared as raw 8-bit bytes, so the log file must hold that code
    // page and not UTF-8.
    const std::string prefix = "127.0.0.1 : 35\xB9\xC6\xE8\xEC\xA8"
                               "0001";
    const std::string p = std::to_string(port);
    const std::string lines[] = {
        prefix + " : \xC4\xE0\xED\xED\xFB\xE5",
        prefix +
            " : \xCE\xF2\xEF\xF0\xE0\xE2\xEB\xE5\xED\xFB \xE4\xE0\xED\xED\xFB\xE5 \xED\xE0 "
            "TCP \xEF\xEE\xF0\xF2 " +
            p,
        "\xCF\xEE\xE8\xF1\xEA TCP \xEF\xEE\xF0\xF2\xE0 " + p +
            " \xE2 \xF1\xF2\xF0\xF3\xEA\xF2\xF3\xF0\xE5",
        prefix +
            " : \xCE\xF2\xEF\xF0\xE0\xE2\xEB\xE5\xED\xFB \xE4\xE0\xED\xED\xFB\xE5 \xF1 "
            "TCP \xEF\xEE\xF0\xF2\xE0 " +
            p + ". \xC8\xED\xE4\xE5\xEA\xF1 \xE2 \xF1\xF2\xF0\xF3\xEA\xF2\xF3\xF0\xE5 0",
    };
    // Each once, in this order, as whole lines "[hh:mm:ss.mmm] - text\r\n".
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = log.find("] - " + line + "\r\n", at);
        // The line is converted to UTF-8 only so the failure message is readable.
        ASSERT_NE(found, std::string::npos) << "missing: " << cp1251ToUtf8(line);
        ASSERT_GE(found, 13u);
        EXPECT_EQ(log[found - 13], '[');
        // The line must start the file or follow a CRLF two bytes before its bracket.
        EXPECT_TRUE(found - 13 == 0 || log.compare(found - 15, 2, "\r\n") == 0);
        // The next search starts after "] - ", the text and the CRLF.
        at = found + 4 + line.size() + 2;
    }
}

TEST(ModemSessions, UnidentifiedDataIsLoggedWithAnEmptyImei)
{
    ServiceUnderTest s;
    // The modem is connected without connectModem, so it never sends an identify.
    FieldModem m(identity("1"));
    m.connectTo("127.0.0.1", s.modemPort);
    ASSERT_TRUE(
        waitUntil([&] { return m.isConnected() && s.service->modemConnectionCount() == 1; }));
    m.sendData("anonymous");
    // The empty IMEI leaves two spaces between the separators.
    EXPECT_TRUE(s.waitLog("127.0.0.1 :  : Данные"));
}

TEST(ServiceLifeCycle, AnUnwritableLogFolderDoesNotStopTheService)
{
    ServiceUnderTest s;
    // The service is stopped so the Log folder can be swapped for a plain file.
    s.service->ServiceStop();
    std::filesystem::remove_all(s.home.file("Log"));
    writeFile(s.home.file("Log"), "not a folder");
    // Start still succeeds and reads the settings, although no log can be written.
    EXPECT_TRUE(s.service->ServiceStart());
    EXPECT_EQ(s.service->settings().modemPort, s.modemPort);
    s.service->ServiceStop();
    // With the file gone, the next start's first log line recreates the folder.
    std::filesystem::remove(s.home.file("Log"));
    EXPECT_TRUE(s.service->ServiceStart());
    EXPECT_TRUE(s.logHas("Запуск службы")) << "the first line creates the Log folder";
}
