// A Modbus master and a Modbus RTU slave that no one here wrote, talking through the whole
// chain: master -> local TCP port or COM pair -> Server_KMX -> fieldmodem --device ->
// pseudo-terminal pair -> slave. Real processes on loopback, in temporary folders.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

#include "server/tests/servertestkit.h"

using namespace kmx;
using namespace kmx::test;

namespace
{

// A fixed interpreter path, the one where the Python packages checked in setUp are expected.
const QString kPython = QStringLiteral("/usr/bin/python3"); // Debian's, with python3-pymodbus
// The same value names the modem's section in the server's ini file and is passed as the modem's
// --imei, which ties the two together.
const char* kImei = "860000000000077";

// Scripts are found under $KMX_SOURCE_DIR, or relative to the working folder when it is unset.
QString script(const char* name)
{
    const char* dir = std::getenv("KMX_SOURCE_DIR");
    return QString::fromUtf8(dir ? dir : ".") + "/tools/modbus/" + name;
}

// A child process that is stopped when the test is done with it.
class Child
{
public:
    Child(const QString& program, const QStringList& args, const QProcessEnvironment& env)
    {
        process_.setProcessEnvironment(env);
        process_.start(program, args);
    }
    // Asks the child to end, kills it after 10 s if needed, then waits once more so it is reaped.
    ~Child()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(10000);
    }
    QProcess& process() { return process_; }
    std::string out()
    {
        // Output is accumulated, because reading drains the pipe and outHas must still see earlier
        // lines.
        out_ += process_.readAllStandardOutput().toStdString();
        return out_;
    }
    std::string err()
    {
        err_ += process_.readAllStandardError().toStdString();
        return err_;
    }
    bool outHas(const std::string& text) { return out().find(text) != std::string::npos; }

private:
    QProcess process_;
    std::string out_, err_;
};

struct Result {
    int exitCode = -1;
    std::string out;
};

// Runs a program to its end, at most timeoutMs.
Result run(const QString& program, const QStringList& args, int timeoutMs = 60000)
{
    QProcess p;
    // stdout and stderr are merged, so out holds both in the order they were written.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Result r;
    // On timeout the program is killed and out is marked "(timed out)". exitCode then stays -1,
    // because a killed or crashed process has no normal exit code.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.out = "(timed out) ";
    }
    r.out += p.readAll().toStdString();
    if (p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    return r;
}

// The chain, set up once for the tests below.
struct Chain {
    TempDir home, comDir, devDir;
    // Three separate free ports: where modems connect, the dispatcher port, and the modem's own
    // TCP bridge.
    quint16 modemPort = freePort(), dispatcherPort = freePort(), tcpPort = freePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<Child> server, devicePair, slave, modem;
    std::string failure;

    QString com() const { return QString::fromStdString(comDir.file("COM7")); }

    bool setUp()
    {
        // Missing tools fail the whole suite with the install hint instead of each test timing
        // out.
        const Result deps = run(kPython, {"-c", "import pymodbus, serial, serial_asyncio"}, 30000);
        if (deps.exitCode != 0 || run("mbpoll", {"-V"}, 30000).exitCode != 0)
            return fail("python3-pymodbus, python3-serial-asyncio and mbpoll are needed "
                        "(scripts/install-deps.sh): " +
                        deps.out);
        // mkdtemp made the pair folder: the user's own, closed to others.
        env.insert("KMX_COMDIR", QString::fromStdString(comDir.path()));
        // CRLF lines. comport=7 matches the COM7/COM7S pair installed below, and tcpport is where
        // the rtu_master script connects.
        writeFile(home.file("Server_Velmora_KMX_232(485).ini"),
                  "[Config]\r\nmodemsport=" + std::to_string(modemPort) +
                      "\r\ndispport=" + std::to_string(dispatcherPort) + "\r\n[Modem" + kImei +
                      "]\r\ntcpport=" + std::to_string(tcpPort) + "\r\ncomport=7\r\n");

        QProcess setupc;
        setupc.setProcessEnvironment(env);
        setupc.setProcessChannelMode(QProcess::MergedChannels);
        // Runs with env, so KMX_COMDIR puts the pair in comDir, where the server and mbpoll also
        // look.
        setupc.start(binProgram("setupc"), {"install", "PortName=COM7", "PortName=COM7S"});
        if (!setupc.waitForFinished(30000) || setupc.exitCode() != 0)
            return fail("setupc install: " + setupc.readAll().toStdString());

        // The device's pair, left in the terminal driver's default (cooked) mode.
        const std::string field = devDir.file("field"), plc = devDir.file("plc");
        // socat joins two pseudo-terminals: the modem opens field, the slave opens plc.
        devicePair =
            std::make_unique<Child>("socat",
                                    QStringList{QString::fromStdString("pty,link=" + field),
                                                QString::fromStdString("pty,link=" + plc)},
                                    env);
        if (!waitUntil(
                [&] { return std::filesystem::exists(field) && std::filesystem::exists(plc); }))
            return fail("socat made no pair: " + devicePair->err());

        server = std::make_unique<Child>(binProgram("Server_KMX"),
                                         QStringList{"--home", QString::fromStdString(home.path())},
                                         env);
        // The server's log line announcing the modem port; until it appears the modem could not
        // connect.
        if (!waitLog("Открыт порт модемов " + std::to_string(modemPort)))
            return fail("the server did not open its modem port: " + log());

        slave = std::make_unique<Child>(
            kPython, QStringList{script("rtu_slave.py"), QString::fromStdString(plc)}, env);
        // The slave prints "ready" once it listens, so no request is sent before then.
        if (!waitUntil([&] { return slave->outHas("ready\n"); }))
            return fail("the slave did not start: " + slave->err());

        // The modem identifies itself as soon as it is connected.
        modem = std::make_unique<Child>(binProgram("fieldmodem"),
                                        QStringList{"--port", QString::number(modemPort), "--imei",
                                                    kImei, "--device",
                                                    QString::fromStdString(field), "--signal", "0"},
                                        env);
        // Both bridges, the TCP port and COM7S, open in the server's log only after the modem has
        // connected and identified.
        if (!waitLog("Открыт TCP порт " + std::to_string(tcpPort)) ||
            !waitLog("COM порт COM7S открыт"))
            return fail("the modem's bridges did not open: " + log() + modem->err());
        return true;
    }

    // Stops the modem first and the server last, then removes the COM pair with the same env, so
    // the pair's processes and links do not outlive the suite.
    ~Chain()
    {
        modem.reset();
        slave.reset();
        devicePair.reset();
        server.reset();
        QProcess setupc;
        setupc.setProcessEnvironment(env);
        setupc.start(binProgram("setupc"), {"remove", "PortName=COM7"});
        setupc.waitForFinished(30000);
    }

    bool fail(const std::string& why)
    {
        failure = why;
        return false;
    }
    // The server writes its log to the file Log in its home folder, which is re-read on each call.
    std::string log() const { return readLog(home.file("Log")); }
    bool waitLog(const std::string& text)
    {
        return waitUntil([&] { return log().find(text) != std::string::npos; });
    }
    // The slave prints "write A V" for every value written to it.
    bool slaveHolds(int address, int value)
    {
        const std::string line = "write " + std::to_string(address) + " " + std::to_string(value);
        return waitUntil([&] { return slave->outHas(line); });
    }
};

class ModbusChain : public ::testing::Test
{
protected:
    // The chain is built once for the whole suite. A setup failure is only recorded here, so each
    // test reports it through SetUp.
    static void SetUpTestSuite()
    {
        ensureApp();
        chain_ = new Chain;
        if (!chain_->setUp())
            failure_ = chain_->failure;
    }
    static void TearDownTestSuite()
    {
        delete chain_;
        chain_ = nullptr;
    }
    // Every test stops with the recorded reason instead of running against a partly built chain.
    void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }
    static Chain& chain() { return *chain_; }

    static Result mbpoll(const QStringList& more)
    {
        // RTU mode at 9600 baud, no parity, slave 1, a 5 s timeout and a single poll. Only the
        // registers and the port vary per test.
        QStringList args{"-m", "rtu", "-b", "9600", "-P", "none", "-a", "1", "-o", "5", "-1"};
        return run("mbpoll", args + more);
    }
    static Result master(const QStringList& more)
    {
        // Talks RTU over the modem's TCP bridge with a 5 s answer timeout; the whole run may take
        // up to 120 s.
        return run(kPython,
                   QStringList{script("rtu_master.py"), "--tcp",
                               QStringLiteral("127.0.0.1:%1").arg(chain().tcpPort), "--timeout",
                               "5"} +
                       more,
                   120000);
    }

private:
    static inline Chain* chain_ = nullptr;
    static inline std::string failure_;
};

} // namespace

TEST_F(ModbusChain, MbpollOnTheComPairReadsAndWritesRegisters)
{
    // The slave's register at address a holds 1000 + a, so reference 1 reads 1000 and reference 10
    // reads 1009.
    Result r = mbpoll({"-r", "1", "-c", "10", chain().com()});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    for (int a = 0; a < 10; ++a)
        EXPECT_NE(r.out.find("[" + std::to_string(a + 1) + "]: \t" + std::to_string(1000 + a)),
                  std::string::npos)
            << r.out;

    // Reference 4 is address 3.
    r = mbpoll({"-r", "4", chain().com(), "4242"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Written 1 references"), std::string::npos) << r.out;
    EXPECT_TRUE(chain().slaveHolds(3, 4242)) << chain().slave->out();
    // Reads back through the same path to see the new value, not the initial 1003.
    r = mbpoll({"-r", "4", "-c", "1", chain().com()});
    EXPECT_NE(r.out.find("[4]: \t4242"), std::string::npos) << r.out;
}

TEST_F(ModbusChain, RtuClientOnTheTcpPortReadsAndWritesRegisters)
{
    // Writes 555 to address 6, then reads addresses 5 to 7: 1005, the new 555, and 1007.
    const Result r = master({"--write", "6=555", "--read", "5", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("wrote 6 555"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("registers: 1005 555 1007"), std::string::npos) << r.out;
    EXPECT_TRUE(chain().slaveHolds(6, 555)) << chain().slave->out();
}

TEST_F(ModbusChain, ThousandRequestsInARowWithoutErrorOrTimeOut)
{
    const Result r = master({"--read", "10", "10", "--repeat", "1000"});
    // The summary, with rate and latency, is printed even on success so it shows in the test
    // output.
    std::printf("through the TCP port: %s", r.out.c_str());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const QRegularExpression summary(
        "^1000 requests, 0 errors, \\d+ requests/s, p50 [\\d.]+ ms, p99 [\\d.]+ ms$",
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(summary.match(QString::fromStdString(r.out)).hasMatch()) << r.out;
}
