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

struct Daemon {
    void start(const QStringList& args)
    {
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
    writeFile(d.home.file("UpdServer.ini"),
              "[Config]\r\nupdport=" + std::to_string(up) + "\r\nconfport=1\r\n");
    d.start({"--config-port", QString::number(conf)});
    ASSERT_TRUE(d.waitLog("Открыт порт конфигураций " + std::to_string(conf)));
    ASSERT_TRUE(d.waitLog("Открыт порт обновлений " + std::to_string(up)));

    const QByteArray data = QByteArray("CV\0\1#file#", 10) + QByteArray(2038, '\x7f');
    Client put(conf);
    put.send("file#350000000000011#2048#");
    put.send(data);
    ASSERT_TRUE(put.waitClosed());
    EXPECT_EQ(put.received(), "EndTransfer");

    Client get(conf);
    get.send("download#350000000000011#");
    const QByteArray expected = "file#350000000000011.fcg#2048#" + data;
    ASSERT_TRUE(get.waitFor(expected.size()));
    EXPECT_EQ(get.received(), expected);
    get.send("endtransfer#");
    EXPECT_TRUE(get.waitClosed());

    // Garbage and a half request on both ports; others are still served.
    Client half(up);
    half.send("GetFile=KMX");
    EXPECT_EQ(exchange(conf, "\xff\xfe garbage"), "error#unknown request#");
    EXPECT_EQ(exchange(up, "Get_FW,type=10"), "");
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
    for (const Case& c : {Case{{"--help"}, 0}, Case{{"--update-port", "0"}, 2},
                          Case{{"--update-port", "70000"}, 2}, Case{{"--bogus"}, 2}}) {
        QProcess p;
        p.start(binProgram("UpdServer"), c.args);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), c.status) << c.args.join(' ').toStdString();
    }
}
