// kmxdisp against the real Server_KMX with simulated field modems.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "common/inifile.h"
#include "livekit.h"

using namespace kmx;
using namespace kmx::disp::test;

namespace
{

struct Kmxdisp : ::testing::Test {
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "kmxdisp_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    kmx::test::TempDir appData; // no settings file: the defaults
    QStringList env{"AppData=" + QString::fromStdString(appData.path()), "KMX_DISP_PASSWORD="};
    RunResult run(LiveServer& s, QStringList args, const QByteArray& input = {})
    {
        return runKmxdisp(
            QStringList{"--server", "127.0.0.1:" + QString::number(s.dispatcherPort)} + args, env,
            input);
    }
};

} // namespace

TEST_F(Kmxdisp, ListsSetsAndShowsTheServerWithTheWindowsChecks)
{
    LiveServer s("tcpmin=30000\r\ntcpmax=30100\r\n");
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.connectModems(3, "860000000000001"));

    RunResult r = run(s, {"list"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
    const QStringList first = lines[0].split('\t');
    ASSERT_EQ(first.size(), 14);
    EXPECT_EQ(first[1], "860000000000001");
    EXPECT_EQ(lines[2].split('\t')[1], "860000000000003");
    EXPECT_EQ(first[10], "127.0.0.1");
    EXPECT_EQ(first[11], "17");

    r = run(s, {"list", "--json"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith("{\"comport\":0,\"csq\":17,\"imei\":\"860000000000001\""))
        << r.out.toStdString();

    r = run(s, {"set", "860000000000002", "tcpport=30101"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.trimmed(), "kmxdisp: Значение порта должно быть в диапазоне 30000-30100");
    r = run(s, {"set", "860000000000002", "tomodem=860000000000002"});
    EXPECT_EQ(r.exitCode, 1);
    r = run(s, {"set", "860000000000009", "tcpport=30001"});
    EXPECT_EQ(r.exitCode, 1);
    r = run(s, {"set", "860000000000002", "comport=7x"});
    EXPECT_EQ(r.exitCode, 2);
    const IniFile ini(s.iniPath());
    EXPECT_FALSE(ini.valueExists("Modem860000000000002", "tcpport")) << "nothing was sent";

    r = run(s, {"set", "860000000000002", "tcpport=30100", "tomodem=860000000000003"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), "Параметры модема изменены");
    EXPECT_EQ(ini.readInteger("Modem860000000000002", "tcpport", 0), 30100);
    EXPECT_EQ(ini.readString("Modem860000000000002", "tomodem"), "860000000000003");
    EXPECT_EQ(ini.readInteger("Modem860000000000002", "comport", -1), 0) << "kept";

    r = run(s, {"server"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("tcpmax=30100\n"));
    EXPECT_TRUE(r.out.contains("disppass=********\n"));
    EXPECT_FALSE(r.out.contains("pelun"));

    r = run(s, {"server", "set", "dispport=" + QString::number(s.modemPort)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Порт модемов и диспетчера не может быть одним!"));
    r = run(s, {"server", "set", "bogus=1"});
    EXPECT_EQ(r.exitCode, 2);
}

TEST_F(Kmxdisp, WrongPasswordUnreachableAndNewPasswordFromStandardInput)
{
    LiveServer s;
    ASSERT_TRUE(s.start());
    env << "KMX_DISP_PASSWORD=wrong";
    RunResult r = run(s, {"list"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.trimmed(), "kmxdisp: Не правильно указан пароль");
    env.removeLast();

    r = runKmxdisp({"--server", "127.0.0.1:" + QString::number(freePort()), "list"}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Connection refused")) << r.err.toStdString();
    EXPECT_EQ(runKmxdisp({"list"}, env).exitCode, 2);

    r = run(s, {"server", "set", "--new-password"}, "one\ntwo\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Подтвердите ввод пароля"));
    r = run(s, {"server", "set", "displogin=oper", "--new-password"}, "s3cret\ns3cret\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), "Параметры сервера изменены");
    ASSERT_TRUE(s.waitLog("disp: set server params"));
    // The service restarts its listeners; the new login then works.
    env << "KMX_DISP_PASSWORD=s3cret";
    ASSERT_TRUE(waitUntil([&] { return run(s, {"--login", "oper", "server"}).exitCode == 0; }));
    EXPECT_TRUE(run(s, {"--login", "oper", "server"}).out.contains("displogin=oper\n"));
}
