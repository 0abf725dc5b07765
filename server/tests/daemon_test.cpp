// The real Server_KMX program with the real fieldmodem program, on loopback.
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <gtest/gtest.h>

#include "common/dispatcher_records.h"
#include "common/inifile.h"
#include "servertestkit.h"

using namespace kmx;
using namespace kmx::test;

// With its own epoll event dispatcher and with Qt's (KMX_EVENT_DISPATCHER=qt).
class DaemonOnDispatcher : public ::testing::TestWithParam<const char*>
{
};

TEST_P(DaemonOnDispatcher, StartsServesModemsAndStopsOnSigterm)
{
    ensureApp();
    TempDir home;
    const quint16 modemPort = freePort();
    // The dispatcher port is taken: the modem port still opens.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, 0));
    const quint16 tcpPort = freePort();
    writeFile(home.file(TServerKMX::kSettingsFileName),
              "[Config]\r\nmodemsport=" + std::to_string(modemPort) +
                  "\r\ndispport=" + std::to_string(squatter.serverPort()) +
                  "\r\n[Modem350000000000011]\r\ntcpport=" + std::to_string(tcpPort) + "\r\n");

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KMX_EVENT_DISPATCHER", GetParam());
    server.setProcessEnvironment(env);
    server.start(binProgram("Server_KMX"), {"--home", QString::fromStdString(home.path())});
    ASSERT_TRUE(server.waitForStarted(10000));
    const std::string log = home.file("Log");
    ASSERT_TRUE(waitUntil([&] {
        return readLog(log).find("Открыт порт модемов " + std::to_string(modemPort)) !=
               std::string::npos;
    }));

    QProcess modems;
    modems.start(binProgram("fieldmodem"),
                 {"--port", QString::number(modemPort), "--count", "3", "--imei", "350000000000010",
                  "--rate", "5", "--quiet", "--no-reconnect"});
    ASSERT_TRUE(modems.waitForStarted(10000));
    IniFile ini(home.file(TServerKMX::kSettingsFileName));
    EXPECT_TRUE(waitUntil([&] { return ini.sectionExists("Modem350000000000012"); }));
    EXPECT_TRUE(waitUntil(
        [&] { return readLog(log).find("350000000000011 : Данные") != std::string::npos; }));
    EXPECT_EQ(ini.readString("Modem350000000000011", "fw"), "03.0007.0000");
    // A local client of the second modem gets its data and reaches it.
    QTcpSocket client;
    ASSERT_TRUE(waitUntil([&] {
        if (client.state() == QAbstractSocket::UnconnectedState)
            client.connectToHost(QHostAddress::LocalHost, tcpPort);
        return client.bytesAvailable() > 0;
    }));
    client.write("to the modem");
    EXPECT_TRUE(waitUntil([&] {
        return readLog(log).find(" : Отправлены данные с TCP порта " + std::to_string(tcpPort)) !=
               std::string::npos;
    }));

    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    const std::string text = readLog(log);
    EXPECT_NE(text.find("350000000000010 : сброс параметров по умолчанию"), std::string::npos);
    EXPECT_NE(text.rfind("Остановка службы"), std::string::npos);
    EXPECT_TRUE(modems.waitForFinished(20000)) << "the modems see the connection close";
}

INSTANTIATE_TEST_SUITE_P(Daemon, DaemonOnDispatcher, ::testing::Values("epoll", "qt"));

TEST(Daemon, AConnectionFloodAtTheHandleLimitLeavesBothPortsAcceptingAfterwards)
{
    // The daemon runs with 64 descriptors, far fewer than a flood of connections on both
    // ports: accepting fails while the flood lasts, and must work again once it is over.
    ensureApp();
    TempDir home, comDir;
    const quint16 modemPort = freePort(), dispatcherPort = freePort();
    writeFile(home.file(TServerKMX::kSettingsFileName),
              "[Config]\r\nmodemsport=" + std::to_string(modemPort) +
                  "\r\ndispport=" + std::to_string(dispatcherPort) + "\r\n");
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KMX_COMDIR", QString::fromStdString(comDir.path()));
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start("prlimit", {"--nofile=64:64", binProgram("Server_KMX"), "--home",
                             QString::fromStdString(home.path())});
    ASSERT_TRUE(server.waitForStarted(10000));
    const std::string log = home.file("Log");
    auto logHas = [&](const std::string& text) {
        return readLog(log).find(text) != std::string::npos;
    };
    ASSERT_TRUE(waitUntil([&] { return logHas("Открыт порт диспетчера"); }));

    {
        std::vector<std::unique_ptr<StalledPeer>> flood;
        for (int i = 0; i < 100; ++i)
            flood.push_back(std::make_unique<StalledPeer>(dispatcherPort));
        ASSERT_TRUE(waitUntil(
            [&] { return logHas("disp: 4 подключения без авторизации, новые закрываются"); }));
        for (int i = 0; i < 150; ++i)
            flood.push_back(std::make_unique<StalledPeer>(modemPort));
        ASSERT_TRUE(waitUntil([&] {
            return logHas("Порт модемов: нет свободных дескрипторов, подключения сбрасываются");
        })) << readLog(log);
    } // the flood ends

    QProcess modems;
    modems.start(binProgram("fieldmodem"), {"--port", QString::number(modemPort), "--count", "3",
                                            "--imei", "350000000000020", "--rate", "5", "--quiet"});
    ASSERT_TRUE(modems.waitForStarted(10000));
    IniFile ini(home.file(TServerKMX::kSettingsFileName));
    EXPECT_TRUE(waitUntil([&] {
        return ini.sectionExists("Modem350000000000020") &&
               ini.sectionExists("Modem350000000000021") &&
               ini.sectionExists("Modem350000000000022");
    })) << "modems are accepted again";
    // And a dispatcher can still log in.
    QTcpSocket disp;
    disp.connectToHost(QHostAddress::LocalHost, dispatcherPort);
    ASSERT_TRUE(disp.waitForConnected(10000));
    AuthenticateRequest auth;
    auth.credentials = {"admin", "pelun"};
    const Bytes request = auth.encode(7);
    disp.write(reinterpret_cast<const char*>(request.data()), qint64(request.size()));
    EXPECT_TRUE(waitUntil([&] { return disp.bytesAvailable() >= 12; }));
    EXPECT_EQ(static_cast<int>(disp.readAll().at(11)), 1);

    modems.kill();
    modems.waitForFinished(10000);
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    EXPECT_TRUE(server.waitForFinished(20000));
}
