// kmxdisp against the real Server_KMX with simulated field modems.
#include <QCoreApplication>
#include <QDir>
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
        // QCoreApplication keeps references to argc and argv, so they are static and outlive the
        // suite.
        static int argc = 1;
        static char name[] = "kmxdisp_tests";
        static char* argv[] = {name, nullptr};
        // One application object serves every test in the process; it is created only if none
        // exists yet.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    kmx::test::TempDir appData; // no settings file: the defaults
    // Russian from $LANG, as on the dispatchers' machines.
    QStringList env{"AppData=" + QString::fromStdString(appData.path()),
                    "KMX_DISP_PASSWORD=", "LANG=ru_RU.UTF-8", "LC_ALL=", "LC_MESSAGES="};
    // Each run targets the test server's dispatcher port on the loopback address; the arguments
    // come after --server.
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
    // Three modems get the IMEIs 860000000000001 upward, one per row of the list.
    ASSERT_TRUE(s.connectModems(3, "860000000000001"));

    RunResult r = run(s, {"list"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
    const QStringList first = lines[0].split('\t');
    // Each row has 14 tab-separated fields; field 1 is the IMEI, 10 the remote address and 11 the
    // signal quality.
    ASSERT_EQ(first.size(), 14);
    EXPECT_EQ(first[1], "860000000000001");
    EXPECT_EQ(lines[2].split('\t')[1], "860000000000003");
    EXPECT_EQ(first[10], "127.0.0.1");
    EXPECT_EQ(first[11], "17");

    r = run(s, {"list", "--json"});
    ASSERT_EQ(r.exitCode, 0);
    // The JSON object is expected to begin with its keys in alphabetical order: comport, csq,
    // imei.
    EXPECT_TRUE(r.out.startsWith("{\"comport\":0,\"csq\":17,\"imei\":\"860000000000001\""))
        << r.out.toStdString();

    r = run(s, {"set", "860000000000002", "tcpport=30101"});
    // Exit code 1 means a check or the server refused; 2, as for "comport=7x", means the arguments
    // cannot be read.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.trimmed(), "kmxdisp: Значение порта должно быть в диапазоне 30000-30100");
    // Forwarding a modem to itself is refused, and so is a set for an IMEI that is not listed.
    r = run(s, {"set", "860000000000002", "tomodem=860000000000002"});
    EXPECT_EQ(r.exitCode, 1);
    r = run(s, {"set", "860000000000009", "tcpport=30001"});
    EXPECT_EQ(r.exitCode, 1);
    r = run(s, {"set", "860000000000002", "comport=7x"});
    EXPECT_EQ(r.exitCode, 2);
    const IniFile ini(s.iniPath());
    // None of the refused sets may reach the server's settings file.
    EXPECT_FALSE(ini.valueExists("Modem860000000000002", "tcpport")) << "nothing was sent";

    r = run(s, {"set", "860000000000002", "tcpport=30100", "tomodem=860000000000003"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), "Параметры модема изменены");
    EXPECT_EQ(ini.readInteger("Modem860000000000002", "tcpport", 0), 30100);
    EXPECT_EQ(ini.readString("Modem860000000000002", "tomodem"), "860000000000003");
    // Keys left out of a set keep their value, here the COM port 0.
    EXPECT_EQ(ini.readInteger("Modem860000000000002", "comport", -1), 0) << "kept";

    r = run(s, {"server"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("tcpmax=30100\n"));
    // The password is masked in the server listing and never shown.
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

    // Nothing listens on a free port, so the connection is refused; without --server the run ends
    // with a usage error, code 2.
    r = runKmxdisp({"--server", "127.0.0.1:" + QString::number(freePort()), "list"}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Connection refused")) << r.err.toStdString();
    EXPECT_EQ(runKmxdisp({"list"}, env).exitCode, 2);

    // Two different lines on standard input do not confirm the new password.
    r = run(s, {"server", "set", "--new-password"}, "one\ntwo\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Подтвердите ввод пароля"));
    r = run(s, {"server", "set", "displogin=oper", "--new-password"}, "s3cret\ns3cret\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), "Параметры сервера изменены");
    // The set is confirmed through the server's log before the new login is tried.
    ASSERT_TRUE(s.waitLog("disp: set server params"));
    // The service restarts its listeners; the new login then works.
    env << "KMX_DISP_PASSWORD=s3cret";
    // The server restarts its listeners, so connecting is retried until a run with the new login
    // ends with code 0.
    ASSERT_TRUE(waitUntil([&] { return run(s, {"--login", "oper", "server"}).exitCode == 0; }));
    EXPECT_TRUE(run(s, {"--login", "oper", "server"}).out.contains("displogin=oper\n"));
}

namespace
{

bool hasCyrillic(const QString& text)
{
    // U+0400 to U+04FF is the Unicode Cyrillic block.
    for (const QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    return false;
}

} // namespace

TEST_F(Kmxdisp, EveryMessageInTheChosenLanguageAndRefusalsBeforeConnectingEndAtOnce)
{
    LiveServer s;
    ASSERT_TRUE(s.start());
    // A leading zero gives a different text for the same port number, which must still count as
    // the same port.
    const QString modemPort = "0" + QString::number(s.modemPort); // the same port as a number
    const struct {
        QStringList args;
        QByteArray input;
        int exitCode;
        QString password; // $KMX_DISP_PASSWORD
    } cases[] = {
        {{"set"}, {}, 2, {}},
        {{"set", "tcpport=1"}, {}, 2, {}},
        {{"bogus"}, {}, 2, {}},
        {{"server", "set", "bogus=1"}, {}, 2, {}},
        {{"set", "1", "--json"}, {}, 2, {}},
        {{"server", "set", "--new-password"}, "", 2, {}},
        {{"server", "set", "--new-password"}, "only one\n", 2, {}},
        {{"--login", "administrator", "list"}, {}, 1, {}},
        {{"--login", "", "list"}, {}, 1, {}},
        {{"list"}, {}, 1, "0123456789"},
        {{"list"}, {}, 1, "wrong"},
        {{"set", "860000000000009", "tcpport=1"}, {}, 1, {}},
        {{"server", "set", "modemsport=" + modemPort, "dispport=" + QString::number(s.modemPort)},
         {},
         1,
         {}},
        {{"server", "set", "dispport=0"}, {}, 1, {}},
        {{"server", "set", "tcpmin=40000", "tcpmax=30000"}, {}, 1, {}},
        {{"server", "set", "--new-password"}, "\n\n", 1, {}},
        {{"server", "set", "displogin=adm中n"}, {}, 1, {}},
        {{"server", "set", "tcpmin=x"}, {}, 2, {}},
    };
    // Each case must end with its exit code, exactly one line on standard error and nothing on
    // standard output, in English without any Cyrillic letter and in Russian with some.
    for (const char* lang : {"en", "ru"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(lang) + " " + c.args.join(' ').toStdString());
            // Each case overwrites the last entry of env, so the password of one case never stays
            // in place for the next.
            env.last() = "KMX_DISP_PASSWORD=" + c.password;
            const RunResult r =
                run(s, QStringList{"--lang", lang, "--timeout", "30"} + c.args, c.input);
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
            const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
            // One message, at once: never the time-out's on top of it.
            ASSERT_EQ(lines.size(), 1) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            if (QLatin1String(lang) == QLatin1String("en"))
                EXPECT_FALSE(hasCyrillic(r.err)) << r.err.toStdString();
            else
                EXPECT_TRUE(hasCyrillic(r.err)) << r.err.toStdString();
        }
    }
    env.last() = "KMX_DISP_PASSWORD=";
    // No refused case may send a server change.
    EXPECT_EQ(s.log().find("disp: set server params"), std::string::npos) << "nothing was sent";

    // A stored password that cannot be opened: one line, and no connection is tried.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(appData.path()) + "/VELMORA/ServerKMX"));
    IniFile(appData.path() + "/VELMORA/ServerKMX/dispconfig.cfg")
        .writeString("Options", "ServerPass", "enc:AAAA");
    const RunResult r = run(s, {"--lang", "en", "list"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.split('\n', Qt::SkipEmptyParts).size(), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith("kmxdisp: the stored password cannot be read: "));
}

TEST_F(Kmxdisp, SetKeepsEveryKeyLeftOutAndServerSaysItsRealPorts)
{
    LiveServer s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.connectModems(2, "860000000000001"));
    // A forwarding to a modem that the list does not hold (it never identified here).
    ASSERT_TRUE(
        IniFile(s.iniPath()).writeString("Modem860000000000001", "tomodem", "869999999999999"));
    RunResult r = run(s, {"set", "860000000000001", "tcpport=30005"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const IniFile ini(s.iniPath());
    EXPECT_EQ(ini.readInteger("Modem860000000000001", "tcpport", 0), 30005);
    // A set that leaves tomodem out keeps that forwarding, even though the list does not hold its
    // target.
    EXPECT_EQ(ini.readString("Modem860000000000001", "tomodem"), "869999999999999");
    // Another modem's port is refused.
    r = run(s, {"--lang", "en", "set", "860000000000002", "tcpport=30005"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.trimmed(), "kmxdisp: TCP port 30005 is already given to modem 860000000000001");

    r = run(s, {"server", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The server answer carries the ports the test server really uses, and the password is not
    // among the keys.
    EXPECT_EQ(r.out.trimmed().toStdString(),
              QString("{\"displogin\":\"admin\",\"dispport\":%1,\"modemsport\":%2,"
                      "\"startcomport\":100,\"tcpmax\":30100,\"tcpmin\":30000}")
                  .arg(s.dispatcherPort)
                  .arg(s.modemPort)
                  .toStdString());
}
