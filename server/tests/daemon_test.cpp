// The real Server_KMX program with the real fieldmodem program, on loopback.
#include <QProcess>
#include <QTcpServer>
#include <csignal>
#include <gtest/gtest.h>

#include "common/inifile.h"
#include "servertestkit.h"

using namespace kmx;
using namespace kmx::test;

namespace
{

QString bin(const char* name)
{
    const char* dir = std::getenv("KMX_BIN_DIR");
    return QString::fromUtf8(dir ? dir : ".") + "/" + name;
}

} // namespace

TEST(Daemon, StartsServesModemsAndStopsOnSigterm)
{
    ensureApp();
    TempDir home;
    const quint16 modemPort = freePort();
    // The dispatcher port is taken: the modem port still opens.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, 0));
    writeFile(home.file(TServerKMX::kSettingsFileName),
              "[Config]\r\nmodemsport=" + std::to_string(modemPort) +
                  "\r\ndispport=" + std::to_string(squatter.serverPort()) + "\r\n");

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(bin("Server_KMX"), {"--home", QString::fromStdString(home.path())});
    ASSERT_TRUE(server.waitForStarted(10000));
    const std::string log = home.file("Log");
    ASSERT_TRUE(waitUntil([&] {
        return readLog(log).find("Открыт порт модемов " + std::to_string(modemPort)) !=
               std::string::npos;
    }));

    QProcess modems;
    modems.start(bin("fieldmodem"),
                 {"--port", QString::number(modemPort), "--count", "3", "--imei", "350000000000010",
                  "--rate", "5", "--quiet", "--no-reconnect"});
    ASSERT_TRUE(modems.waitForStarted(10000));
    IniFile ini(home.file(TServerKMX::kSettingsFileName));
    EXPECT_TRUE(waitUntil([&] { return ini.sectionExists("Modem350000000000012"); }));
    EXPECT_TRUE(waitUntil(
        [&] { return readLog(log).find("350000000000011 : Данные") != std::string::npos; }));
    EXPECT_EQ(ini.readString("Modem350000000000011", "fw"), "03.0007.0000");

    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    const std::string text = readLog(log);
    EXPECT_NE(text.find("350000000000010 : сброс параметров по умолчанию"), std::string::npos);
    EXPECT_NE(text.rfind("Остановка службы"), std::string::npos);
    EXPECT_TRUE(modems.waitForFinished(20000)) << "the modems see the connection close";
}
