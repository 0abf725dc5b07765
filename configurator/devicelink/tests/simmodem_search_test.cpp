// The search against simulated modems on pseudo-terminals, through the real serial port.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

#include "common/tests/tempdir.h"
#include "configurator/devicelink/device_link.h"
#include "configurator/devicelink/qt_serial_transport.h"
#include "configurator/devicelink/system_ports.h"
#include "configurator/shell/lang/language_file.h"
#include "fakes.h"
#include "simmodem_process.h"

using namespace kmx;
using kmx::test::kWaitMs;
using kmx::test::SimModemProcess;

namespace
{

class SimModemSearch : public ::testing::Test
{
protected:
    SimModemSearch() : lang(test::productLanguageFile(), "russian") {}

    std::string port(const char* name) const { return dir.file(name); }

    std::unique_ptr<SimModemProcess> startModem(const char* name, QStringList args = {})
    {
        auto m = std::make_unique<SimModemProcess>(port(name), args);
        EXPECT_TRUE(m->ready()) << name;
        return m;
    }

    // Waits for real I/O, letting the quiet time run out as the 10 ms timer would.
    bool waitFor(const std::function<bool()>& done, int ms = kWaitMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            link->Timer1Timer();
            if (done())
                return true;
            QTest::qWait(5);
        }
        return false;
    }

    // One search tick, then the answer if one comes within the tick (one second).
    bool tickAndWaitForAnswer(int ms = 1000)
    {
        link->Find_deviceTimer();
        return waitFor([&] { return !link->state().identifyPending; }, ms);
    }

    void makeLink(PortEnumerator& ports)
    {
        link = std::make_unique<DeviceLink>(transport, ports, view, lang);
    }

    // A simulated modem on COM7, the remembered port, connected by the first search tick.
    std::unique_ptr<SimModemProcess> connectToModem(SystemPorts& ports)
    {
        auto modem = startModem("COM7");
        ports.declare(port("COM7"));
        makeLink(ports);
        link->state().portName = port("COM7");
        EXPECT_TRUE(link->devicePresenceCheck());
        EXPECT_TRUE(tickAndWaitForAnswer(kWaitMs)) << link->lastOpenError();
        return modem;
    }

    int argc = 1;
    char arg0[8] = "test";
    char* argv[1] = {arg0};
    QCoreApplication app{argc, argv};
    test::TempDir dir;
    LanguageFile lang;
    QtSerialTransport transport;
    test::RecordingView view;
    std::unique_ptr<DeviceLink> link;
};

TEST_F(SimModemSearch, FoundOnTheRememberedPortThenRemoved)
{
    SystemPorts ports("", false);
    auto modem = connectToModem(ports);
    ASSERT_TRUE(link->state().connected);
    EXPECT_EQ(view.caption(), port("COM7") + ": 3G KMX-232/485");
    EXPECT_EQ(view.buttons, std::vector<bool>{true});

    // The modem goes away: the next request fails and ends the connection, and the
    // arrival/removal event runs the presence check.
    modem->stop();
    ASSERT_FALSE(std::filesystem::exists(port("COM7")));
    const Bytes monitoring = {0x00};
    EXPECT_EQ(link->SendCommand(0x22, monitoring), -1);
    EXPECT_FALSE(link->state().connected);
    EXPECT_FALSE(transport.isOpen());
    EXPECT_FALSE(link->devicePresenceCheck());
    EXPECT_FALSE(link->state().connected);
    EXPECT_TRUE(link->state().searching);
    EXPECT_EQ(view.buttons.back(), false);
}

TEST_F(SimModemSearch, SilentOrOtherFamilyPortIsLeftForTheNext)
{
    struct Case {
        const char* name;
        QStringList firstArgs;
        bool answerOnFirstTick; // the first port answers (and is refused) on the first tick
    };
    const Case cases[] = {
        {"silent", {"--silent"}, false},
        {"wrong CRC", {"--bad-crc"}, false},
        {"type 0x0B", {"--type", "0x0B"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view = {};
        auto first = startModem("COM7", c.firstArgs);
        auto second = startModem("COM8", {"--type", "0x0A", "--garbage", "--double"});
        // The remembered modem port comes last in the list; the next port is COM8.
        test::FakePorts ports;
        ports.list = {{port("COM8"), "ttyUSB", ""},
                      {port("COM7"), "STMicroelectronics Virtual COM Port", ""}};
        makeLink(ports);
        ASSERT_TRUE(link->devicePresenceCheck());
        ASSERT_EQ(link->state().portName, port("COM7"));

        EXPECT_EQ(tickAndWaitForAnswer(c.answerOnFirstTick ? kWaitMs : 1000), c.answerOnFirstTick);
        EXPECT_FALSE(link->state().connected);
        if (!c.answerOnFirstTick) {
            // The modem's own port waits a second tick without a second request, then the
            // next port is tried.
            link->Find_deviceTimer();
            link->Find_deviceTimer();
        }
        if (!link->state().identifyPending)
            link->Find_deviceTimer();
        ASSERT_TRUE(waitFor([&] { return link->state().connected; }));
        EXPECT_EQ(view.caption(), port("COM8") + ": 2G KMX-232/485");
        EXPECT_NE(
            std::find(view.captions.begin(), view.captions.end(), port("COM7") + ": Not connected"),
            view.captions.end());
        link->ClosePort();
    }
}

TEST_F(SimModemSearch, KmxcfgIdentifyFindsTheSimulatedModem)
{
    struct Case {
        QStringList modemArgs;
        std::string printed;
        int status;
    };
    const Case cases[] = {
        {{"--type", "0x2A"}, port("COM7") + ": NB-IoT KMX-232/485", 0},
        {{"--bootloader", "--type", "0x0A", "--boot-version", "0x13"},
         port("COM7") + ": 2G KMX-232/485 (bootloader v1.3)",
         0},
        {{"--type", "0x0B"}, "", 1},
    };
    for (const auto& c : cases) {
        auto modem = startModem("COM7", c.modemArgs);
        QProcess kmxcfg;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KMX_PORTS", "");
        kmxcfg.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        kmxcfg.start(QString(std::getenv("KMX_BIN_DIR")) + "/kmxcfg",
                     {"identify", "--port", QString::fromStdString(port("COM7")), "--timeout",
                      c.status == 0 ? "20" : "2"});
        ASSERT_TRUE(kmxcfg.waitForFinished(30000));
        EXPECT_EQ(kmxcfg.exitCode(), c.status) << kmxcfg.readAllStandardError().toStdString();
        EXPECT_EQ(kmxcfg.readAllStandardOutput().trimmed().toStdString(), c.printed);
        std::printf("kmxcfg identify %s: %lld ms\n", c.printed.c_str(),
                    static_cast<long long>(t.elapsed()));
    }
    QProcess bad;
    bad.start(QString(std::getenv("KMX_BIN_DIR")) + "/kmxcfg", {"identify", "--timeout", "x"});
    ASSERT_TRUE(bad.waitForFinished(30000));
    EXPECT_EQ(bad.exitCode(), 2);
}

} // namespace

namespace
{

// kmxcfg run as a child process with no declared ports of its own.
void startKmxcfg(QProcess& kmxcfg, const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KMX_PORTS", "");
    kmxcfg.setProcessEnvironment(env);
    kmxcfg.start(QString(std::getenv("KMX_BIN_DIR")) + "/kmxcfg", args);
}

TEST_F(SimModemSearch, VanishedModemEndsTheConnectionAndClosesThePort)
{
    SystemPorts ports("", false);
    auto modem = connectToModem(ports);
    ASSERT_TRUE(link->state().connected);

    // The modem's end closes and nothing is sent: the port's hang-up alone ends the
    // connection, and the closed port leaves nothing for the event loop to spin on.
    modem->stop();
    EXPECT_TRUE(waitFor([&] { return !link->state().connected; }));
    EXPECT_FALSE(transport.isOpen());
    EXPECT_TRUE(link->state().searching);
    EXPECT_EQ(view.buttons.back(), false);
}

TEST_F(SimModemSearch, KmxcfgIdentifyFindsAPortThatAppearsLater)
{
    QProcess kmxcfg;
    startKmxcfg(kmxcfg, {"identify", "--port", QString::fromStdString(port("COM7")), "--timeout",
                         "30", "--verbose"});
    // The search has tried the missing port at least once before the modem appears.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return kmxcfg.readAllStandardError().contains("Not connected"); }, kWaitMs));
    auto modem = startModem("COM7", {"--type", "0x0A"});
    ASSERT_TRUE(kmxcfg.waitForFinished(40000));
    EXPECT_EQ(kmxcfg.exitCode(), 0);
    EXPECT_EQ(kmxcfg.readAllStandardOutput().trimmed().toStdString(),
              port("COM7") + ": 2G KMX-232/485");
}

TEST_F(SimModemSearch, KmxcfgIdentifyTakesASystemPortName)
{
    // No link: the modem's port is /dev/pts/N, given as the system name "pts/N".
    SimModemProcess modem("", {"--type", "0x2A"});
    ASSERT_TRUE(modem.ready());
    const std::string path = modem.portPath();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    QProcess kmxcfg;
    startKmxcfg(kmxcfg,
                {"identify", "--port", QString::fromStdString(path.substr(5)), "--timeout", "20"});
    ASSERT_TRUE(kmxcfg.waitForFinished(30000));
    EXPECT_EQ(kmxcfg.exitCode(), 0) << kmxcfg.readAllStandardError().toStdString();
    EXPECT_EQ(kmxcfg.readAllStandardOutput().trimmed().toStdString(),
              path + ": NB-IoT KMX-232/485");
}

} // namespace
