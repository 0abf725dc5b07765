// Every program of the system on its command line: --version, --help on standard output,
// usage errors on standard error with exit status 2 naming the option and the value, and
// the failures that must say the system's reason instead of passing for success.
#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "common/tests/tempdir.h"
#include "kmx_version.h"

namespace
{

struct Outcome {
    // Stays -1 when the program timed out or did not exit normally.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program of the build; `unset` names variables taken out of its environment.
Outcome runProgram(const QString& program, const QStringList& args, const QStringList& unset = {},
                   const QStringList& set = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : unset)
        env.remove(name);
    // Each entry is "NAME=value", split at the first '=' so the value may itself contain '='.
    // "KMX_PORTS=" therefore sets the variable to empty.
    for (const QString& pair : set)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    p.setProcessEnvironment(env);
    // Programs are found in the folder named by KMX_BIN_DIR in the test's own environment.
    p.start(QString(qgetenv("KMX_BIN_DIR")) + "/" + program, args);
    Outcome r;
    // A program still running after 120 s is killed and reaped. The test records a failure and
    // returns status -1.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end";
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

int lineCount(const std::string& text)
{
    // Counts newline characters, so "one line" means exactly one '\n'. Trailing text without a
    // newline is not counted.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class ProgramConventions : public ::testing::Test
{
protected:
    // argc and argv are declared before `app`, so they are constructed first and outlive it.
    // QCoreApplication requires them to stay valid for its whole lifetime.
    int argc = 1;
    char arg0[8] = "test";
    char* argv[1] = {arg0};
    QCoreApplication app{argc, argv};
    kmx::test::TempDir dir;
};

struct Program {
    const char* name;
    // A fragment the help text must contain, which shows that the help states that option's
    // default.
    const char* defaultInHelp; // a default value the help names
};

const Program kPrograms[] = {
    {"Server_KMX", "default: $KMX_HOME"}, {"UpdServer", "updport (10500)"},
    {"updsign", "publisher.key"},         {"kmxcfg", "(default 10)"},
    {"kmxdisp", "defaults to 10301"},     {"simmodem", "default 0x1A"},
    {"fieldmodem", "(default: 10300)"},   {"ConfiguratorTKV405", "default: $KMX_HOME"},
    {"DispServerKMX", "default:"},        {"setupc", "default 0660"},
};

TEST_F(ProgramConventions, VersionHelpAndAnUnknownOption)
{
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        Outcome r = runProgram(p.name, {"--version"});
        EXPECT_EQ(r.status, 0) << r.err;
        // The version built in, and with a demo publisher key a note that says so.
        EXPECT_EQ(r.out.rfind(std::string(p.name) + " " + KMX_VERSION_STRING, 0), 0u) << r.out;
        EXPECT_EQ(lineCount(r.out), 1) << r.out;

        r = runProgram(p.name, {"--help"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("--"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(p.defaultInHelp), std::string::npos) << r.out;
        // The usage line names the program, not the path it was started by.
        EXPECT_NE(r.out.substr(0, r.out.find('\n')).find(std::string(": ") + p.name + " "),
                  std::string::npos)
            << r.out;

        r = runProgram(p.name, {"--bogus-flag"});
        // An unknown option gives status 2 and nothing on stdout. stderr must name the option,
        // point to "name --help", and use at most two lines.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("bogus-flag"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string(p.name) + " --help"), std::string::npos) << r.err;
        EXPECT_LE(lineCount(r.err), 2) << r.err;
    }
}

TEST_F(ProgramConventions, ABadValueIsNamedWithItsOption)
{
    const struct {
        const char* program;
        QStringList args;
        const char* named; // the option and the value, as the message quotes them
    } cases[] = {
        {"UpdServer", {"--update-port", "abc"}, "--update-port \"abc\""},
        {"UpdServer", {"--config-port", "70000"}, "--config-port \"70000\""},
        {"fieldmodem", {"--port", "abc"}, "--port \"abc\""},
        {"fieldmodem", {"--count", "0"}, "--count \"0\""},
        {"kmxdisp", {"--server", "127.0.0.1", "--timeout", "abc", "list"}, "--timeout \"abc\""},
        {"kmxdisp", {"--server", "h:99999", "list"}, "--server \"h:99999\""},
        {"simmodem", {"--type", "999"}, "\"999\" for --type"},
        {"kmxcfg", {"identify", "--port", "x", "--timeout", "abc"}, "--timeout \"abc\""},
        {"kmxcfg", {"fwinfo", "f.bin", "--type", "0x100"}, "--type \"0x100\""},
        {"kmxcfg", {"updates", "--upd-port", "0"}, "--upd-port \"0\""},
        {"kmxcfg", {"cloud", "get", "--imei", "12ab", "-o", "x"}, "--imei \"12ab\""},
        {"Server_KMX", {"--home"}, "--home needs a value"},
        {"ConfiguratorTKV405", {"--screenshots"}, "--screenshots needs a value"},
        {"updsign", {"sign", "only-one"}, "sign takes a key and a file"},
        {"simmodem", {"stray"}, "unexpected argument \"stray\""},
        {"setupc", {"--mode", "999"}, "--mode needs an octal mode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.join(' ').toStdString());
        const Outcome r = runProgram(c.program, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

TEST_F(ProgramConventions, KmxcfgWithoutArgumentsPrintsItsUsageOnStandardError)
{
    const Outcome r = runProgram("kmxcfg", {});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: kmxcfg COMMAND"), std::string::npos);
}

TEST_F(ProgramConventions, UnreadableInputIsExitStatusTwoInEveryKmxcfgCommand)
{
    const std::string missing = dir.file("missing");
    for (const QStringList& args :
         {QStringList{"show", QString::fromStdString(missing)},
          QStringList{"set", QString::fromStdString(missing), "NTPEN=1"},
          QStringList{"fwinfo", QString::fromStdString(missing)},
          QStringList{"write", "--port", QString::fromStdString(dir.file("tty")),
                      QString::fromStdString(missing)},
          QStringList{"flash", "--port", QString::fromStdString(dir.file("tty")),
                      QString::fromStdString(missing)},
          QStringList{"cloud", "put", QString::fromStdString(missing), "--imei", "1", "--server",
                      "127.0.0.1", "--conf-port", "1"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome r = runProgram("kmxcfg", args, {}, {"KMX_PORTS="});
        EXPECT_EQ(r.status, 2) << r.err;
        // Each command must fail on the missing input and name it. The --port path for write and
        // flash lies in the empty temp folder, so it does not exist either.
        EXPECT_NE(r.err.find("missing"), std::string::npos) << r.err;
    }
}

TEST_F(ProgramConventions, WindowsWithoutADisplaySaySoInOneLine)
{
    for (const char* program : {"ConfiguratorTKV405", "DispServerKMX"}) {
        SCOPED_TRACE(program);
        // With every display variable removed, the program must exit with status 1 and one line
        // saying there is no display. AppData points at the temp folder.
        Outcome r = runProgram(program, {}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                               {"AppData=" + QString::fromStdString(dir.path())});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(std::string(program) + ": no display"), std::string::npos) << r.err;

        // A display that does not answer: the window system's own complaint, in one line.
        r = runProgram(program, {}, {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                       {"DISPLAY=:1987", "AppData=" + QString::fromStdString(dir.path())});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(std::string(program) + ": cannot open a window on display :1987"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(ProgramConventions, FieldmodemThatNeverConnectedFailsWithoutReconnecting)
{
    // Listens on a free port and closes it straight away, so connecting there is refused. With
    // --no-reconnect, the program must fail instead of retrying.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString port = QString::number(closed.serverPort());
    closed.close();
    const Outcome r = runProgram("fieldmodem", {"--port", port, "--no-reconnect", "--count", "2"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
}

TEST_F(ProgramConventions, KmxcfgSaysWhatItCannotFind)
{
    // No language file in its home folder: refused with the path looked at.
    Outcome r =
        runProgram("kmxcfg", {"fwinfo", "x.bin", "--home", QString::fromStdString(dir.path())});
    EXPECT_EQ(r.status, 1);
    // The refusal must name the language file path it looked for, and nothing may go to stdout.
    EXPECT_NE(r.err.find(dir.file("lang_rq37.lng")), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");

    // A Log that is a file: --listen says that its trace is lost and goes on.
    const std::string source = std::string(qgetenv("KMX_BIN_DIR")) + "/lang_rq37.lng";
    ASSERT_TRUE(std::filesystem::exists(source));
    // The language file is copied in so the next run gets past that check. Log is then made a
    // plain file, so the trace folder cannot be created there.
    std::filesystem::copy_file(source, dir.file("lang_rq37.lng"));
    kmx::test::writeFile(dir.file("Log"), "");
    r = runProgram("kmxcfg", {"identify", "--listen", "0", "--timeout", "1", "--home",
                              QString::fromStdString(dir.path())});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the trace cannot be written (" + dir.file("Log")), std::string::npos)
        << r.err;

    // An "update server" that closes without a word is not "no update".
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // Accepts at most two connections; for each, it reads up to 64 bytes and closes without
    // replying.
    std::thread closer([listener] {
        for (int i = 0; i < 2; ++i) {
            const int c = ::accept(listener, nullptr, nullptr);
            if (c < 0)
                return;
            char buf[64];
            [[maybe_unused]] auto n = ::read(c, buf, sizeof buf);
            ::close(c);
        }
    });
    r = runProgram(
        "kmxcfg",
        {"updates", "--server", "127.0.0.1", "--upd-port", QString::number(ntohs(addr.sin_port))},
        {}, {"AppData=" + QString::fromStdString(dir.path())});
    ::shutdown(listener, SHUT_RDWR);
    closer.join();
    ::close(listener);
    // A server that closes without answering must fail with status 1 and a message, not pass as
    // "no update" on stdout.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("closed the connection without answering"), std::string::npos) << r.err;
}

} // namespace
