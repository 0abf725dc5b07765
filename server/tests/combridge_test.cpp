// A modem reached through a virtual COM pair made by the pair tool.
#include <QFile>
#include <QProcess>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "server/bridges/slotcomport.h"
#include "servertestkit.h"

using namespace kmx;
using namespace kmx::test;

namespace
{

// Runs the setupc tool from KMX_BIN_DIR, or from the current directory when that is unset, with
// KMX_COMDIR pointing it at the test's own pair folder. It is true only when the tool ends within
// 30 seconds with exit code 0; a tool that hangs or cannot start gives false.
bool setupc(const std::string& comDir, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KMX_COMDIR", QString::fromStdString(comDir));
    p.setProcessEnvironment(env);
    const char* bin = std::getenv("KMX_BIN_DIR");
    p.start(QString::fromUtf8(bin ? bin : ".") + "/setupc", args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// Removes the pair by its port name when the guard leaves scope, so the pair is taken down even
// when an ASSERT ends the test early; whether the removal succeeds is not checked.
class PairGuard
{
public:
    PairGuard(std::string dir, QString name) : dir_(std::move(dir)), name_(std::move(name)) {}
    ~PairGuard() { setupc(dir_, {"remove", "PortName=" + name_}); }

private:
    std::string dir_;
    QString name_;
};

// The serial software's end of a pair, raw and non-blocking; -1 when it cannot be opened.
int openRawEnd(const std::string& path)
{
    // O_NONBLOCK lets the polling reads inside waitUntil return at once when nothing has arrived,
    // and O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // cfmakeraw turns off echo, line editing and newline translation, so bytes arrive exactly as
    // written; failures of tcgetattr and tcsetattr are not checked.
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

} // namespace

TEST(PortBridging, APairMadeByTheToolCarriesBytesBothWaysThroughComN)
{
    // Only the pair for comport 9 is installed below, so the modem set to comport 10 exercises the
    // path where the pair is absent.
    ServiceUnderTest s("[Modem355000000000001]\r\ncomport=9\r\n"
                       "[Modem355000000000002]\r\ncomport=10\r\n");
    // The service opens the COM9S end of the pair, and the test plays the serial software on the
    // COM9 end.
    ASSERT_TRUE(setupc(s.comDir.path(), {"install", "PortName=COM9", "PortName=COM9S"}));
    PairGuard guard(s.comDir.path(), "COM9");
    EXPECT_TRUE(s.service->ComPortInSystem(9));
    EXPECT_FALSE(s.service->ComPortInSystem(10));

    IdentifyRecord id;
    id.imei = "355000000000001";
    id.halfPeriod = 30;
    auto modem = connectModem(s, id);
    ASSERT_TRUE(s.waitLog("127.0.0.1 : 355000000000001 : COM порт COM9S открыт"));
    const std::string log = s.log();
    EXPECT_NE(log.find("127.0.0.1 : 355000000000001 : Создание объекта COM порта СOM9"),
              std::string::npos);
    EXPECT_NE(log.find("127.0.0.1 : 355000000000001 : Открытие COM порта СOM9"), std::string::npos);

    // The end is opened after the service has opened its own end, so bytes sent by the modem are
    // not waiting before the test can read them.
    const int fd = openRawEnd(s.comDir.path() + "/COM9");
    ASSERT_GE(fd, 0);

    modem->sendData("to the serial software");
    std::string atCom;
    ASSERT_TRUE(waitUntil([&] {
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            atCom.append(buf, std::size_t(n));
        // 22 is the length of "to the serial software"; reads are appended until the whole string
        // has come through, however the terminal splits it.
        return atCom.size() >= 22;
    }));
    EXPECT_EQ(atCom, "to the serial software");
    EXPECT_TRUE(s.logHas(" : Отправлены данные на COM порт COM9S"));

    // Everything the serial software writes reaches the modem, in packets of at most 1020.
    std::string big(2500, '\0');
    // A repeating 23-letter pattern makes a lost, doubled or reordered packet show up as a
    // mismatch. The 2500 bytes need at least three packets of at most 1020 bytes, for example 1020
    // + 1020 + 460.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char('A' + i % 23);
    QByteArray atModem;
    // The modem object is the context, so the connection ends with the modem and the lambda never
    // touches atModem after the test returns.
    QObject::connect(modem.get(), &FieldModem::dataReceived, modem.get(), [&](const QByteArray& d) {
        EXPECT_LE(d.size(), 1020);
        atModem += d;
    });
    // The whole 2500 bytes must be taken by one non-blocking write, so the pair's buffer has to
    // hold them at once.
    ASSERT_EQ(::write(fd, big.data(), big.size()), ssize_t(big.size()));
    EXPECT_TRUE(waitUntil([&] { return atModem.size() >= qsizetype(big.size()); }));
    EXPECT_EQ(atModem.toStdString(), big);
    ::close(fd);

    // A second modem whose pair does not exist works without the COM bridge.
    IdentifyRecord id2;
    id2.imei = "355000000000002";
    // This modem's section names comport 10, whose pair was never installed.
    auto other = connectModem(s, id2);
    EXPECT_TRUE(s.waitLog("127.0.0.1 : 355000000000002 : COM порт СOM10 отсутствует в системе"));
    other->sendData("x");
    EXPECT_TRUE(s.waitLog("127.0.0.1 : 355000000000002 : COM порт COM10S не открыт"));

    // Disconnecting the modem must close the COM end that the bridge opened.
    modem->disconnectFromServer();
    EXPECT_TRUE(s.waitLog("Закрытие COM порта COM9S"));
}

TEST(PortBridging, DataForAPairNobodyReadsIsDroppedPastTheBoundWithOneLine)
{
    ServiceUnderTest s("[Modem355000000000003]\r\ncomport=11\r\n");
    ASSERT_TRUE(setupc(s.comDir.path(), {"install", "PortName=COM11", "PortName=COM11S"}));
    PairGuard guard(s.comDir.path(), "COM11");
    // The serial software's end is open and raw but never read: the pair fills up.
    const int fd = openRawEnd(s.comDir.path() + "/COM11");
    ASSERT_GE(fd, 0);

    IdentifyRecord id;
    id.imei = "355000000000003";
    id.halfPeriod = 30;
    auto modem = connectModem(s, id);
    ASSERT_TRUE(s.waitLog("127.0.0.1 : 355000000000003 : COM порт COM11S открыт"));

    const std::string line =
        "127.0.0.1 : 355000000000003 : COM порт COM11S не принимает данные, данные для него "
        "отбрасываются";
    // Each chunk is 1020 bytes, the largest packet size seen in the first test.
    const QByteArray chunk(1020, 'c');
    // At most 2000 rounds, about 2 MB, with a short spin so the service can work; the loop stops
    // as soon as the drop line appears.
    for (int round = 0; round < 2000 && !s.logHas(line); ++round) {
        modem->sendData(chunk);
        spin(1);
    }
    ASSERT_TRUE(s.logHas(line));
    // One line per episode, not one per dropped packet.
    for (int round = 0; round < 20; ++round) {
        modem->sendData(chunk);
        spin(1);
    }
    const std::string log = s.log();
    // find equal to rfind means the line occurs exactly once, even though 20 more chunks were
    // dropped after it.
    EXPECT_EQ(log.find(line), log.rfind(line));
    ::close(fd);
}

TEST(PortBridging, APairFolderOthersMayWriteIsNotUsedUntilMended)
{
    ServiceUnderTest s("[Modem355000000000004]\r\ncomport=12\r\n");
    ASSERT_TRUE(setupc(s.comDir.path(), {"install", "PortName=COM12", "PortName=COM12S"}));
    PairGuard guard(s.comDir.path(), "COM12");
    // Another user could have planted COM12S here: its terminal is never opened.
    ASSERT_EQ(::chmod(s.comDir.path().c_str(), 0777), 0);
    // ServiceStart checks the folder again and logs the refusal naming the path and its mode.
    s.service->ServiceStart();
    EXPECT_TRUE(s.logHas("Папка пар COM портов не используется: pair folder " + s.comDir.path() +
                         " may be written by other users (mode 0777)"));
    EXPECT_FALSE(s.service->ComPortInSystem(12));

    IdentifyRecord id;
    id.imei = "355000000000004";
    auto modem = connectModem(s, id);
    ASSERT_TRUE(s.waitLog("127.0.0.1 : 355000000000004 : COM порт СOM12 отсутствует в системе"));
    modem->sendData("x");
    ASSERT_TRUE(s.waitLog("127.0.0.1 : 355000000000004 : COM порт COM12S не открыт"));
    // The bridge's port stays closed while the folder is refused.
    EXPECT_FALSE(s.service->comPortOf(0)->isOpen());
    const std::string log = s.log();
    EXPECT_EQ(log.find("Папка пар COM портов"), log.rfind("Папка пар COM портов"))
        << "one line per start";

    // Once the folder is 0700 again, the next data from the modem is enough for the port to be
    // opened, with no restart.
    ASSERT_EQ(::chmod(s.comDir.path().c_str(), 0700), 0);
    modem->sendData("y");
    EXPECT_TRUE(s.waitLog("127.0.0.1 : 355000000000004 : COM порт COM12S открыт"));
}

TEST(PortBridging, APairMadeAnewUnderALiveBridgeIsOpenedAgainWithALogLine)
{
    ServiceUnderTest s("[Modem355000000000005]\r\ncomport=13\r\n");
    ASSERT_TRUE(setupc(s.comDir.path(), {"install", "PortName=COM13", "PortName=COM13S"}));
    PairGuard guard(s.comDir.path(), "COM13");
    IdentifyRecord id;
    id.imei = "355000000000005";
    id.halfPeriod = 30;
    auto modem = connectModem(s, id);
    ASSERT_TRUE(s.waitLog("127.0.0.1 : 355000000000005 : COM порт COM13S открыт"));
    // Timer1Timer is called directly to run the periodic check now; with the pair unchanged it
    // must not log a reopen.
    s.service->Timer1Timer();
    const std::string line = "127.0.0.1 : 355000000000005 : COM порт COM13S: пара COM портов "
                             "создана заново, порт открывается заново";
    EXPECT_FALSE(s.logHas(line)) << "the pair is the one that was opened";

    // The pair is removed and made again: its links lead to new terminals.
    ASSERT_TRUE(setupc(s.comDir.path(), {"remove", "PortName=COM13"}));
    ASSERT_TRUE(setupc(s.comDir.path(), {"install", "PortName=COM13", "PortName=COM13S"}));
    // The next check sees the new pair, reopens the port and logs the line once.
    s.service->Timer1Timer();
    ASSERT_TRUE(s.waitLog(line));
    EXPECT_TRUE(s.service->comPortOf(0)->isOpen());

    // Traffic in both directions must pass through the newly opened terminal.
    const int fd = openRawEnd(s.comDir.path() + "/COM13");
    ASSERT_GE(fd, 0);
    QByteArray atModem;
    QObject::connect(modem.get(), &FieldModem::dataReceived, modem.get(),
                     [&](const QByteArray& d) { atModem += d; });
    ASSERT_EQ(::write(fd, "up", 2), 2);
    EXPECT_TRUE(waitUntil([&] { return atModem == "up"; })) << atModem.toStdString();
    modem->sendData("down");
    std::string atCom;
    EXPECT_TRUE(waitUntil([&] {
        char buf[64];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            atCom.append(buf, std::size_t(n));
        return atCom == "down";
    })) << atCom;
    ::close(fd);
}

TEST(PortBridging, APairLinkThatLeadsToAnythingButADeviceIsNotOpened)
{
    ServiceUnderTest s;
    writeFile(s.comDir.file("plain"), "not a terminal");
    // COM14S exists as a link, but it leads to a regular file, so the pair counts as absent and
    // its port is never opened.
    ASSERT_TRUE(QFile::link(QString::fromStdString(s.comDir.file("plain")),
                            QString::fromStdString(s.comDir.file("COM14S"))));
    EXPECT_FALSE(s.service->ComPortInSystem(14));
}
