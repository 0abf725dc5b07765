// The real Server_KMX program with the real fieldmodem program, on loopback.
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/dispatcher_records.h"
#include "common/inifile.h"
#include "server/service/journalsink.h"
#include "servertestkit.h"

using namespace kmx;
using namespace kmx::test;

// With its own epoll event dispatcher and with Qt's (KMX_EVENT_DISPATCHER=qt).
class DaemonOnDispatcher : public ::testing::TestWithParam<const char*>
{
};

TEST_P(DaemonOnDispatcher, StartsServesModemsAndStopsOnSigterm)
{
    // Makes sure the test's Qt application exists; the daemon itself runs as a separate process.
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
    // ForwardedChannels sends the daemon's output to the test's own output, where it shows up when
    // a test fails.
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // GetParam is "epoll" or "qt" and selects the event dispatcher the daemon runs on.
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
    // Three simulated modems with IMEIs counting up from 350000000000010, so ...10, ...11 and
    // ...12. --no-reconnect makes them exit once the server closes their connections, which the
    // last check relies on.
    modems.start(binProgram("fieldmodem"),
                 {"--port", QString::number(modemPort), "--count", "3", "--imei", "350000000000010",
                  "--rate", "5", "--quiet", "--no-reconnect"});
    ASSERT_TRUE(modems.waitForStarted(10000));
    IniFile ini(home.file(TServerKMX::kSettingsFileName));
    // The server writes a settings section for each new modem; the third modem's section shows
    // that all three were taken.
    EXPECT_TRUE(waitUntil([&] { return ini.sectionExists("Modem350000000000012"); }));
    EXPECT_TRUE(waitUntil(
        [&] { return readLog(log).find("350000000000011 : Данные") != std::string::npos; }));
    EXPECT_EQ(ini.readString("Modem350000000000011", "fw"), "03.0007.0000");
    // A local client of the second modem gets its data and reaches it.
    QTcpSocket client;
    // The client connects again whenever it is unconnected, because the TCP port may only start to
    // listen after modem ...11 has logged in. It is done once the modem's data reaches the client.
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
    // SIGTERM must end the daemon normally with exit code 0 after it logs its stop.
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    const std::string text = readLog(log);
    EXPECT_NE(text.find("350000000000010 : сброс параметров по умолчанию"), std::string::npos);
    EXPECT_NE(text.rfind("Остановка службы"), std::string::npos);
    EXPECT_TRUE(modems.waitForFinished(20000)) << "the modems see the connection close";
}

// Runs the first test once on the daemon's own epoll dispatcher and once on Qt's.
INSTANTIATE_TEST_SUITE_P(Daemon, DaemonOnDispatcher, ::testing::Values("epoll", "qt"));

TEST(Daemon, AConnectionFloodAtTheHandleLimitLeavesBothPortsAcceptingAfterwards)
{
    // The daemon runs with 64 descriptors, far fewer than a flood of connections on both
    // ports: accepting fails while the flood lasts, and must work again once it is over.
    ensureApp();
    // The pair folder points at an empty temporary folder, so no real pairs are used.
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
    // prlimit sets both the soft and the hard descriptor limit of the daemon to 64.
    server.start("prlimit", {"--nofile=64:64", binProgram("Server_KMX"), "--home",
                             QString::fromStdString(home.path())});
    ASSERT_TRUE(server.waitForStarted(10000));
    const std::string log = home.file("Log");
    auto logHas = [&](const std::string& text) {
        return readLog(log).find(text) != std::string::npos;
    };
    ASSERT_TRUE(waitUntil([&] { return logHas("Открыт порт диспетчера"); }));

    {
        // The flood lives in this block, so every stalled connection is closed at the closing
        // brace.
        std::vector<std::unique_ptr<StalledPeer>> flood;
        // 100 connections that never log in; the daemon logs that it holds 4 without authorisation
        // and closes any more.
        for (int i = 0; i < 100; ++i)
            flood.push_back(std::make_unique<StalledPeer>(dispatcherPort));
        ASSERT_TRUE(waitUntil(
            [&] { return logHas("disp: 4 подключения без авторизации, новые закрываются"); }));
        // 150 more connections on the modem port run past the 64 descriptors, so accepting fails
        // and the daemon logs that it has no free descriptors.
        for (int i = 0; i < 150; ++i)
            flood.push_back(std::make_unique<StalledPeer>(modemPort));
        ASSERT_TRUE(waitUntil([&] {
            return logHas("Порт модемов: нет свободных дескрипторов, подключения сбрасываются");
        })) << readLog(log);
    } // the flood ends

    QProcess modems;
    // These modems run without --no-reconnect, so they are killed at the end instead of being
    // waited for.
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
    // The encoded request goes out as raw bytes; the test then waits for a reply of at least 12
    // bytes and checks that its byte at offset 11 is 1.
    const Bytes request = auth.encode(7);
    disp.write(reinterpret_cast<const char*>(request.data()), qint64(request.size()));
    EXPECT_TRUE(waitUntil([&] { return disp.bytesAvailable() >= 12; }));
    EXPECT_EQ(static_cast<int>(disp.readAll().at(11)), 1);

    modems.kill();
    modems.waitForFinished(10000);
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    EXPECT_TRUE(server.waitForFinished(20000));
}

namespace
{

// A run that did not end in time comes back as the defaults: code -1 and empty stderr.
struct DaemonRun {
    int code = -1;
    std::string err;
};

// Runs Server_KMX to its end (or stops it with `stop` once `ready` holds).
DaemonRun runDaemon(const QStringList& args, const QStringList& prefix = {},
                    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    // A non-empty prefix is a wrapper command such as setpriv: prefix[0] is started, followed by
    // the rest of the prefix, the server's path and its arguments.
    QProcess p;
    p.setProcessEnvironment(env);
    if (prefix.isEmpty())
        p.start(binProgram("Server_KMX"), args);
    else
        p.start(prefix[0], prefix.mid(1) + QStringList{binProgram("Server_KMX")} + args);
    // After 30 seconds the server is killed and an empty DaemonRun is returned, so the caller's
    // exit code check fails.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(10000);
        return {};
    }
    // Only stderr is collected; the refusal messages the tests look for appear there.
    return {p.exitCode(), p.readAllStandardError().toStdString()};
}

// A datagram socket in a temporary folder, as systemd's notification and journal sockets.
class DatagramSocket
{
public:
    // Binds a Unix datagram socket at the path; when bind fails the descriptor is closed and ok()
    // is false.
    explicit DatagramSocket(std::string path) : path_(std::move(path))
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~DatagramSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // The next datagram within the time, or empty.
    std::string receive(int timeoutMs = 20000)
    {
        // Waits up to timeoutMs for one datagram. A timeout, a poll error or an empty datagram all
        // give an empty string, which callers treat as "nothing more".
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return {};
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
    }

private:
    std::string path_;
    int fd_ = -1;
};

// True when a TCP connection to the address and port completes within 5 seconds.
bool accepts(const char* address, quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress(QString::fromLatin1(address)), port);
    return s.waitForConnected(5000);
}

} // namespace

TEST(Daemon, RefusesToStartWhenItCannotWriteItsHomeLogOrSettingsNamingPathAndReason)
{
    ensureApp();
    TempDir dir;
    // Each case builds a home folder that the server cannot use and names the path and system
    // reason that stderr must show.
    struct Case {
        const char* what;
        std::function<std::string()> make; // the home folder
        std::string path;                  // what the message names
        const char* reason;
        QStringList prefix; // runs the server as another user
    };
    const std::string settings = TServerKMX::kSettingsFileName;
    // These three cases fail because of file types, so they hold for any user, root included.
    std::vector<Case> cases = {
        {"home is a file",
         [&] {
             writeFile(dir.file("file"), "x");
             return dir.file("file");
         },
         dir.file("file"),
         "Not a directory",
         {}},
        {"Log is a file",
         [&] {
             std::filesystem::create_directory(dir.file("h1"));
             writeFile(dir.file("h1/Log"), "x");
             return dir.file("h1");
         },
         dir.file("h1/Log"),
         "Not a directory",
         {}},
        {"the settings file is a folder",
         [&] {
             std::filesystem::create_directories(dir.file("h2/" + settings));
             return dir.file("h2");
         },
         dir.file("h2/" + settings),
         "Is a directory",
         {}},
    };
    // A folder it may not write: root writes anywhere, so as root the server runs as nobody.
    const QStringList asNobody =
        ::getuid() == 0 ? QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}
                        : QStringList{};
    ::chmod(dir.path().c_str(), 0755);
    cases.push_back({"home not writable",
                     [&] {
                         std::filesystem::create_directory(dir.file("h3"));
                         ::chmod(dir.file("h3").c_str(), 0555);
                         return dir.file("h3");
                     },
                     dir.file("h3"), "Permission denied", asNobody});
    cases.push_back({"settings file not writable",
                     [&] {
                         // The Log folder already exists, so only the read-only settings file can
                         // fail.
                         std::filesystem::create_directories(dir.file("h4/Log"));
                         writeFile(dir.file("h4/" + settings), "[Config]\r\n");
                         ::chmod(dir.file("h4/" + settings).c_str(), 0444);
                         // As root, the home and Log folders are given to 65534 so that the user
                         // can write them and only the settings file, still owned by root with
                         // mode 0444, is refused.
                         if (::getuid() == 0) {
                             ::chown(dir.file("h4").c_str(), 65534, 65534);
                             ::chown(dir.file("h4/Log").c_str(), 65534, 65534);
                         }
                         return dir.file("h4");
                     },
                     dir.file("h4/" + settings), "Permission denied", asNobody});
    // Every case must end with exit code 1 and a stderr line of the form "path: reason".
    for (const Case& c : cases) {
        const std::string home = c.make();
        const DaemonRun r = runDaemon({"--home", QString::fromStdString(home)}, c.prefix);
        EXPECT_EQ(r.code, 1) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.path + ": " + c.reason), std::string::npos)
            << c.what << ": " << r.err;
    }
}

TEST(Daemon, NamesEachPortItCannotOpenAndKeepsRunningUntilSighupStopsIt)
{
    ensureApp();
    TempDir home;
    QTcpServer modemSquatter, dispatcherSquatter;
    // Both ports are held by this test, so the server can open neither.
    ASSERT_TRUE(modemSquatter.listen(QHostAddress::Any, 0));
    ASSERT_TRUE(dispatcherSquatter.listen(QHostAddress::Any, 0));
    const std::string modemPort = std::to_string(modemSquatter.serverPort());
    const std::string dispatcherPort = std::to_string(dispatcherSquatter.serverPort());
    writeFile(home.file(TServerKMX::kSettingsFileName),
              "[Config]\r\nmodemsport=" + modemPort + "\r\ndispport=" + dispatcherPort + "\r\n");
    QProcess server;
    server.start(binProgram("Server_KMX"), {"--home", QString::fromStdString(home.path())});
    ASSERT_TRUE(server.waitForStarted(10000));
    std::string err;
    const std::string modemLine =
        "modem port " + modemPort + " on all addresses not open: Address already in use";
    const std::string dispatcherLine =
        "dispatcher port " + dispatcherPort + " on all addresses not open: Address already in use";
    // readAllStandardError returns only the new bytes, so they are appended to err. The wait ends
    // when the dispatcher line appears, and the modem line must be in err by then.
    ASSERT_TRUE(waitUntil([&] {
        err += server.readAllStandardError().toStdString();
        return err.find(dispatcherLine) != std::string::npos;
    })) << err;
    EXPECT_NE(err.find(modemLine), std::string::npos) << err;
    const std::string log = home.file("Log");
    // For each port the log must have both the error line and a line naming the port, the address
    // and the reason.
    EXPECT_TRUE(waitUntil([&] {
        const std::string text = readLog(log);
        return text.find("Ошибка открытия порта модемов") != std::string::npos &&
               text.find("Порт модемов " + modemPort +
                         " (all addresses): Address already in use") != std::string::npos &&
               text.find("Ошибка открытия порта диспетчера") != std::string::npos &&
               text.find("Порт диспетчера " + dispatcherPort +
                         " (all addresses): Address already in use") != std::string::npos;
    })) << readLog(log);
    EXPECT_EQ(server.state(), QProcess::Running) << "keeps running with both ports closed";

    ::kill(static_cast<pid_t>(server.processId()), SIGHUP);
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_NE(readLog(log).rfind("Остановка службы"), std::string::npos) << "the orderly stop";
}

TEST(Daemon, ListensOnTheConfiguredAddressesAndTellsSystemdWhenReady)
{
    ensureApp();
    TempDir home, sockets;
    const quint16 modemPort = freePort(), dispatcherPort = freePort();
    writeFile(home.file(TServerKMX::kSettingsFileName),
              "[Config]\r\nmodemsport=" + std::to_string(modemPort) +
                  "\r\ndispport=" + std::to_string(dispatcherPort) +
                  "\r\nmodemsbind=127.0.0.2\r\ndispbind=127.0.0.3\r\n");
    // Stands in for systemd: NOTIFY_SOCKET tells the daemon where to send its state datagrams.
    DatagramSocket notify(sockets.file("notify"));
    ASSERT_TRUE(notify.ok());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NOTIFY_SOCKET", QString::fromStdString(notify.path()));
    QProcess server;
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(binProgram("Server_KMX"), {"--home", QString::fromStdString(home.path())});
    ASSERT_TRUE(server.waitForStarted(10000));

    // The first datagram must report readiness together with a status naming both ports.
    const std::string ready = notify.receive();
    EXPECT_NE(ready.find("READY=1"), std::string::npos) << ready;
    EXPECT_NE(ready.find("STATUS=modem port " + std::to_string(modemPort) + ", dispatcher port " +
                         std::to_string(dispatcherPort) + " open"),
              std::string::npos)
        << ready;
    // Both ports are open when readiness is told, each on its own address only.
    EXPECT_TRUE(accepts("127.0.0.2", modemPort));
    EXPECT_FALSE(accepts("127.0.0.1", modemPort));
    EXPECT_TRUE(accepts("127.0.0.3", dispatcherPort));
    EXPECT_FALSE(accepts("127.0.0.1", dispatcherPort));

    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    // After SIGTERM the daemon must report STOPPING=1 before it exits.
    EXPECT_NE(notify.receive().find("STOPPING=1"), std::string::npos);
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitCode(), 0);
}

TEST(Daemon, LogLinesGoToTheJournalInUtf8WithAPriority)
{
    ensureApp();
    TempDir sockets;
    DatagramSocket journal(sockets.file("journal"));
    ASSERT_TRUE(journal.ok());
    // An address that cannot be parsed keeps the dispatcher port closed, which produces an error
    // line with its own priority.
    ServiceUnderTest s("dispbind=not-an-address\r\n"); // a key of [Config]
    // The sink writes to the test's socket instead of the system journal.
    JournalSink sink("Server_KMX", journal.path());
    ASSERT_TRUE(sink.open());
    // The mirror passes each log message to the sink as well as to the daily file.
    s.service->log().setMirror([&sink](const std::string& m) { sink.send(m); });
    s.service->ServiceStart();

    std::vector<std::string> entries;
    // The first datagram may take up to 5 seconds; after that a 500 ms gap with nothing new ends
    // the collection.
    for (std::string e = journal.receive(5000); !e.empty(); e = journal.receive(500))
        entries.push_back(e);
    // Returns the first entry whose MESSAGE field starts with the given text, or an empty string,
    // so a missing entry makes the following find fail.
    const auto find = [&](const std::string& message) -> std::string {
        for (const std::string& e : entries)
            if (e.find("MESSAGE=" + message) != std::string::npos)
                return e;
        return {};
    };
    // The trailing newline makes the match cover the whole message and not only a prefix of a
    // longer one.
    const std::string started = find("Запуск службы\n");
    // Ordinary lines carry syslog priority 5 (notice) and error lines priority 3 (error).
    EXPECT_NE(started.find("PRIORITY=5\n"), std::string::npos) << started;
    EXPECT_NE(started.find("SYSLOG_IDENTIFIER=Server_KMX\n"), std::string::npos) << started;
    EXPECT_NE(find("Открыт порт модемов").find("PRIORITY=5\n"), std::string::npos);
    EXPECT_NE(find("Ошибка открытия порта диспетчера").find("PRIORITY=3\n"), std::string::npos);
    // The daily file keeps its lines as before.
    EXPECT_TRUE(s.logHas("Ошибка открытия порта диспетчера"));
    // The line that goes with the failure names the bad address.
    EXPECT_NE(find("Порт диспетчера").find("not-an-address"), std::string::npos);

    // A message holding a newline travels in the binary form, whole.
    const Bytes entry = JournalSink::entry("id", 6, "a\nb");
    const std::string text(entry.begin(), entry.end());
    EXPECT_EQ(text.substr(0, 8), std::string("MESSAGE\n"));
    EXPECT_EQ(text.substr(8, 8), std::string("\x03\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(text.substr(16, 4), "a\nb\n");
}
