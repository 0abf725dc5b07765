// The real UpdServer program on loopback, in a temporary home folder.
#include <QProcess>
#include <QTcpServer>
#include <csignal>
#include <gtest/gtest.h>

#include "common/tests/tempdir.h"
#include "updtestkit.h"

using namespace kmx::test;

namespace
{

// Runs the real program with its temporary folder as --home plus the test's arguments; the
// destructor kills a process still running, so a failed test leaves none behind.
struct Daemon {
    void start(const QStringList& args)
    {
        // The server's stdout and stderr show up in the test's own output.
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(binProgram("UpdServer"),
                      QStringList{"--home", QString::fromStdString(home.path())} + args);
    }
    ~Daemon()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    bool waitLog(const std::string& text)
    {
        // Polls the Log folder until the text appears; false when waitUntil gives up.
        return waitUntil([&] { return readLog(home.file("Log")).find(text) != std::string::npos; });
    }
    TempDir home;
    QProcess process;
};

} // namespace

TEST(UpdServerDaemon, ServesBothPortsFromTheSettingsAndStopsOnSigterm)
{
    ensureApp();
    const quint16 up = freePort(), conf = freePort();
    Daemon d;
    // The settings file gives the update port; the option wins for the other.
    writeFile(d.home.file("UpdServer.ini"), "[Config]\r\nupdport=" + std::to_string(up) +
                                                "\r\nconfport=1\r\n[Cloud]\r\nOpen=1\r\n");
    d.start({"--config-port", QString::number(conf)});
    ASSERT_TRUE(d.waitLog("Открыт порт конфигураций " + std::to_string(conf)));
    ASSERT_TRUE(d.waitLog("Открыт порт обновлений " + std::to_string(up)));

    // The explicit length keeps the NUL bytes: 10 header bytes plus 2038 filler make the 2048 the
    // upload announces.
    const QByteArray data = QByteArray("CV\0\1#file#", 10) + QByteArray(2038, '\x7f');
    Client put(conf);
    put.send("file#350000000000011#2048#");
    put.send(data);
    ASSERT_TRUE(put.waitClosed());
    // After the upload's bytes the server answers "EndTransfer" and closes.
    EXPECT_EQ(put.received(), "EndTransfer");

    Client get(conf);
    get.send("download#350000000000011#");
    // A download comes back framed like an upload, with ".fcg" added to the IMEI as its name.
    const QByteArray expected = "file#350000000000011.fcg#2048#" + data;
    ASSERT_TRUE(get.waitFor(expected.size()));
    EXPECT_EQ(get.received(), expected);
    // The client's end marker finishes the exchange and the server closes.
    get.send("endtransfer#");
    EXPECT_TRUE(get.waitClosed());

    // Garbage and a half request on both ports; others are still served.
    Client half(up);
    // A prefix without its closing '#' stays Incomplete and open while the other clients below are
    // served.
    half.send("GetFile=KMX");
    EXPECT_EQ(exchange(conf, "\xff\xfe garbage"), "error#unknown request#");
    // The temporary home has no firmware, so the answer is empty and the connection is closed.
    EXPECT_EQ(exchange(up, "Get_FW,type=10"), "");
    // An IMEI with nothing stored gives "notexists#".
    EXPECT_EQ(exchange(conf, "download#1#"), "notexists#");
    EXPECT_FALSE(half.closed());

    ::kill(static_cast<pid_t>(d.process.processId()), SIGTERM);
    ASSERT_TRUE(d.process.waitForFinished(20000));
    EXPECT_EQ(d.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(d.process.exitCode(), 0);
    EXPECT_TRUE(d.waitLog("Остановка сервера обновлений"));
}

TEST(UpdServerDaemon, RefusesToRunHalfStartedAndHasHelp)
{
    ensureApp();
    // Holds a port so that the server cannot open its update port; it must exit with 1 instead of
    // running with the configuration port alone.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, 0));
    Daemon d;
    d.start({"--update-port", QString::number(squatter.serverPort()), "--config-port",
             QString::number(freePort())});
    ASSERT_TRUE(d.process.waitForFinished(20000));
    EXPECT_EQ(d.process.exitCode(), 1);
    EXPECT_TRUE(d.waitLog("Ошибка открытия порта обновлений"));

    struct Case {
        QStringList args;
        int status;
    };
    // --help gives 0; port 0, port 70000 and an unknown option are bad arguments, status 2.
    for (const Case& c : {Case{{"--help"}, 0}, Case{{"--update-port", "0"}, 2},
                          Case{{"--update-port", "70000"}, 2}, Case{{"--bogus"}, 2}}) {
        QProcess p;
        p.start(binProgram("UpdServer"), c.args);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), c.status) << c.args.join(' ').toStdString();
    }
}

TEST(UpdServerDaemon, AConnectionFloodAtTheDescriptorLimitLeavesThePortAccepting)
{
    // With 40 descriptors a flood from many addresses runs the process out of them; the
    // port must accept again once the flood is over.
    ensureApp();
    const quint16 up = freePort(), conf = freePort();
    Daemon d;
    writeFile(d.home.file("UpdServer.ini"), "[Config]\r\nupdbind=127.0.0.1\r\n");
    d.process.setProcessChannelMode(QProcess::ForwardedChannels);
    d.process.start("prlimit",
                    {"--nofile=40:40", binProgram("UpdServer"), "--home",
                     QString::fromStdString(d.home.path()), "--update-port", QString::number(up),
                     "--config-port", QString::number(conf), "--config-bind", "127.0.0.1"});
    ASSERT_TRUE(
        d.waitLog("Открыт порт конфигураций " + std::to_string(conf) + " на адресе 127.0.0.1"));
    {
        std::vector<std::unique_ptr<StalledPeer>> flood;
        for (int i = 0; i < 80; ++i) {
            // 80 stalled peers from 20 source addresses, four each (i / 4), so the flood comes
            // from many addresses rather than one.
            const std::string source = "127.0.1." + std::to_string(1 + i / 4);
            flood.push_back(std::make_unique<StalledPeer>(up, source.c_str()));
        }
        // Leaving this block destroys the peers.
        ASSERT_TRUE(d.waitLog("Порт обновлений: нет свободных дескрипторов"));
    }
    // The flood's connections are ended by their request deadline at the latest; the port
    // takes new ones as soon as descriptors are free.
    EXPECT_TRUE(waitUntil(
        [&] {
            Client c(up, QHostAddress("127.0.0.5"));
            c.send("Get_FW,type=10");
            return c.waitClosed(3000) && c.received().isEmpty() &&
                   readLog(d.home.file("Log")).find("127.0.0.5 : нет прошивки") !=
                       std::string::npos;
        },
        60000));
}
