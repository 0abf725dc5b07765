// kmxcfg's device commands with --listen against the simulated modem dialing in over TCP
// (simmodem --dial), answers cut in pieces of 100 bytes.
#include <QCoreApplication>
#include <QProcess>
#include <filesystem>
#include <gtest/gtest.h>

#include "common/tests/eventloopkit.h"
#include "common/tests/tempdir.h"
#include "configurator/devicelink/tests/firmware_samples.h"
#include "configurator/devicelink/tests/simmodem_process.h"

namespace
{

using kmx::test::binProgram;
using kmx::test::readFile;

// A status of -1 means kmxcfg never listened or did not finish in time.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Each test gets its own temporary home folder and a simulated modem process, which is terminated
// when the test ends.
class KmxcfgListen : public ::testing::Test
{
protected:
    KmxcfgListen()
    {
        kmx::test::ensureApp();
        // The home folder: the language file beside the program, the Log folder of the trace.
        const char* source = std::getenv("KMX_SOURCE_DIR");
        kmx::test::writeFile(dir.file("lang_rq37.lng"),
                             readFile(std::string(source ? source : ".") +
                                      "/configurator/shell/lang/lang_rq37.lng"));
    }
    ~KmxcfgListen() override
    {
        modem.terminate();
        modem.waitForFinished(10000);
    }
    QString path(const char* name) const { return QString::fromStdString(dir.file(name)); }

    // Runs kmxcfg with --listen 0 and, once it listens, the simulated modem dialing in.
    Result listen(const QStringList& args, const QStringList& modemArgs = {})
    {
        QProcess cfg;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Every kmxcfg run gets the same empty KMX_PORTS.
        env.insert("KMX_PORTS", "");
        env.insert("KMX_HOME", QString::fromStdString(dir.path()));
        // AppData points into the temporary folder; the write test expects the backup of the
        // modem's configuration under it.
        env.insert("AppData", QString::fromStdString(dir.file("appdata")));
        cfg.setProcessEnvironment(env);
        // With --listen 0 the system chooses the port, and kmxcfg reports it on stderr; --timeout
        // 30 bounds its wait for a call.
        cfg.start(binProgram("kmxcfg"), args + QStringList{"--listen", "0", "--timeout", "30"});
        QByteArray err;
        // Waits until the reported line ends in a newline, so the port number is read whole.
        const bool listening = kmx::test::waitUntil([&] {
            err += cfg.readAllStandardError();
            return err.contains("listening on port ") && err.endsWith('\n');
        });
        Result r;
        if (!listening)
            return r;
        // 18 is the length of "listening on port ": from "listening on port 40123\n" the port
        // taken is "40123".
        const int at = err.indexOf("listening on port ") + 18;
        const QByteArray port = err.mid(at, err.indexOf('\n', at) - at);
        // The modem is started only once the port is known, and its answers are written in pieces
        // of 100 bytes.
        modem.start(binProgram("simmodem"),
                    QStringList{"--dial", "127.0.0.1:" + port, "--chunk", "100"} + modemArgs);
        if (!cfg.waitForFinished(60000))
            return r;
        r.status = cfg.exitCode();
        r.out = cfg.readAllStandardOutput().toStdString();
        // The stderr read while waiting for the port is kept, so the result holds all of it.
        r.err = (err + cfg.readAllStandardError()).toStdString();
        // Waiting for the modem lets a test check its exit code afterwards.
        modem.waitForFinished(10000);
        return r;
    }
    std::string traceLog() const { return kmx::test::readLog(dir.file("Log")); }

    kmx::test::TempDir dir;
    QProcess modem;
};

// Runs kmxcfg without listening and without the fixture's home folder; it is used to make and show
// configuration files and to check argument errors.
Result kmxcfg(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KMX_PORTS", "");
    p.setProcessEnvironment(env);
    p.start(binProgram("kmxcfg"), args);
    Result r;
    if (!p.waitForFinished(60000))
        return r;
    r.status = p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

TEST_F(KmxcfgListen, IdentifyNamesTheAddressAndTheModelAndTracesTheTraffic)
{
    const Result r = listen({"identify"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "127.0.0.1: 3G KMX-232/485\n");
    const std::string log = traceLog();
    EXPECT_NE(log.find("] - Установлено удаленное подключение, IP:127.0.0.1\r\n"),
              std::string::npos)
        << log;
    // The identification request must appear in the trace of what was sent.
    EXPECT_NE(log.find("] - Отправлены данные: 514458340200AA007F10\r\n"), std::string::npos);
    EXPECT_NE(log.find("] - Приняты данные: 51445834"), std::string::npos);
}

TEST_F(KmxcfgListen, ReadOverTcpGivesTheFileReadOverTheSerialPort)
{
    // Builds a starting configuration with RS485BAUD=3, which the modem then serves both over TCP
    // and over a simulated serial port.
    ASSERT_EQ(kmxcfg({"defaults", "-o", path("start.fcg")}).status, 0);
    const Result set = kmxcfg({"set", path("start.fcg"), "RS485BAUD=3", "-o", path("start.fcg")});
    ASSERT_EQ(set.status, 0) << set.err;

    const Result remote = listen({"read", "-o", path("tcp.fcg")}, {"--config", path("start.fcg")});
    ASSERT_EQ(remote.status, 0) << remote.err;

    // The same configuration over the simulated COM7 in the temporary folder; both reads must
    // print the same and give identical files, as long as the starting file.
    kmx::test::SimModemProcess serial(dir.file("COM7"), {"--config", path("start.fcg")});
    ASSERT_TRUE(serial.ready());
    const Result local = kmxcfg({"read", "--port", path("COM7"), "-o", path("pty.fcg")});
    ASSERT_EQ(local.status, 0) << local.err;
    EXPECT_EQ(remote.out, local.out);
    EXPECT_EQ(readFile(dir.file("tcp.fcg")), readFile(dir.file("pty.fcg")));
    EXPECT_EQ(readFile(dir.file("tcp.fcg")).size(), readFile(dir.file("start.fcg")).size());
}

// The bytes traced in one direction ("Отправлены данные: " or "Приняты данные: "), in order,
// as one run of hexadecimal.
std::string tracedHex(const std::string& log, const std::string& label)
{
    std::string hex;
    // Each hit skips the label and takes the hex up to its CRLF; "Отправлены данные:
    // 0102\r\n…Отправлены данные: 03\r\n" gives "010203".
    for (std::size_t at = log.find(label); at != std::string::npos; at = log.find(label, at)) {
        at += label.size();
        hex += log.substr(at, log.find("\r\n", at) - at);
    }
    return hex;
}

// Whether the frame that begins with `head` in `hex` shows "**" for every byte of the main
// block's passwords and PINs (PassW 9, SMSPass 11, SIMPIN 98, SIMPIN2 103), the block
// beginning `blockAt` bytes into the frame.
bool secretsHidden(const std::string& hex, const std::string& head, std::size_t blockAt)
{
    const std::size_t frame = hex.find(head);
    if (frame == std::string::npos)
        return false;
    // Every byte is two hex characters, so a field byte stands at (blockAt + field + i) * 2 from
    // the frame's start; with blockAt 11 and field 9, the checked bytes are 20 to 23 of the frame,
    // hex characters 40 to 47.
    for (const auto& [field, width] : {std::pair{9, 4}, std::pair{98, 10}})
        for (int i = 0; i < width; ++i)
            if (hex.compare(frame + (blockAt + field + i) * 2, 2, "**") != 0)
                return false;
    return true;
}

TEST_F(KmxcfgListen, WriteWithThePasswordMonitorAndResetOverTcp)
{
    ASSERT_EQ(kmxcfg({"defaults", "-o", path("w.fcg")}).status, 0);
    // m.fcg is what the modem holds before the write (PINs 1234 and 5678); w.fcg is what is
    // written, with other PINs and RS485BAUD=2.
    ASSERT_EQ(
        kmxcfg({"set", path("w.fcg"), "SIMPIN=1234", "SIMPIN2=5678", "-o", path("m.fcg")}).status,
        0);
    ASSERT_EQ(kmxcfg({"set", path("w.fcg"), "RS485BAUD=2", "SIMPIN=2468", "SIMPIN2=1357", "-o",
                      path("w.fcg")})
                  .status,
              0);
    // The password given to kmxcfg matches the modem's, and the modem saves what it receives to
    // saved.fcg.
    Result r =
        listen({"write", path("w.fcg"), "--password", "4321"},
               {"--password", "4321", "--config", path("m.fcg"), "--save", path("saved.fcg")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The trace hides the password sent and the passwords and PINs of the blocks read (the
    // backup) and written, all else as it went.
    const std::string log = traceLog();
    const std::string sent = tracedHex(log, "Отправлены данные: ");
    const std::string received = tracedHex(log, "Приняты данные: ");
    // The frame carrying the password is traced with each of its bytes shown as "**".
    EXPECT_NE(sent.find("514458340400AA25****"), std::string::npos) << log;
    EXPECT_TRUE(secretsHidden(sent, "514458340502AA2100", 11)) << log;
    EXPECT_TRUE(secretsHidden(received, "51445834060255200000", 12)) << log;
    EXPECT_NE(sent.find("514458340200AA007F10"), std::string::npos);
    // The hex bytes of the four PINs set above must appear nowhere in the log.
    for (const char* secret : {"3132333400", "3536373800", "3234363800", "3133353700"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    // Remotely too, the modem's configuration was saved before the write.
    const std::string backupLine =
        "\nBackup of the previous configuration: " + dir.file("appdata") +
        "/VELMORA/VELMORA KMX232(485)/Backups/866104058312345_";
    EXPECT_EQ(r.out.rfind("The configuration was written to the device" + backupLine, 0), 0u)
        << r.out;
    // The backup path starts after the first ": /"; its last character, the newline, is cut off
    // before the file is read.
    const std::string backup = r.out.substr(r.out.find(": /") + 2);
    EXPECT_EQ(readFile(backup.substr(0, backup.size() - 1)).size(), 1046u);
    const Result shown = kmxcfg({"show", path("saved.fcg")});
    EXPECT_NE(shown.out.find("RS485BAUD=2\n"), std::string::npos) << shown.out;

    // Each record printed as JSON has one "imei" key, so counting keys counts the records.
    r = listen({"monitor", "--count", "2", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t records = 0;
    for (std::size_t at = r.out.find("\"imei\""); at != std::string::npos;
         at = r.out.find("\"imei\"", at + 1))
        ++records;
    EXPECT_EQ(records, 2u) << r.out;

    r = listen({"reset"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "The device is restarting\n");
    // After the reset the simulated modem ends with status 0.
    EXPECT_EQ(modem.exitCode(), 0); // the restart dropped its connection
}

TEST_F(KmxcfgListen, AnInterruptedRemoteFirmwareTransferResumes)
{
    kmx::firmware_samples::FirmwareSample sample;
    sample.hardware = 0x0A;
    sample.imageSize = 3000;
    const std::string firmware = kmx::firmware_samples::firmwareBytes(sample);
    kmx::test::writeFile(dir.file("fw.bin"), firmware);
    // The modem is told to resume at offset 1024 of the same firmware file and to save what it
    // receives.
    const Result r = listen({"flash", path("fw.bin"), "--yes"},
                            {"--resume-at", "1024", "--resume-file", path("fw.bin"),
                             "--save-firmware", path("taken.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("taken.bin")), firmware);
    // The transfer went on from file offset 1024: the first 0xD1 block sent starts there.
    const std::string log = traceLog();
    const std::string sent = "Отправлены данные: ";
    std::string firstOffset;
    for (std::size_t at = log.find(sent); at != std::string::npos && firstOffset.empty();
         at = log.find(sent, at + 1)) {
        // 24 hex characters are the frame's first 12 bytes: characters 12 to 15 hold "AA" and the
        // command, 16 to 23 the four bytes after it.
        const std::string hex = log.substr(at + sent.size(), 24);
        if (hex.substr(12, 4) == "AAD1")
            firstOffset = hex.substr(16, 8);
    }
    // Offset 1024 is 0x400, which in little-endian byte order reads "00040000".
    EXPECT_EQ(firstOffset, "00040000") << log.substr(0, 2000);
}

// Where the first frame of command `code` stands in the trace, npos when none was sent.
std::size_t firstSent(const std::string& log, const std::string& code)
{
    const std::string sent = "Отправлены данные: ";
    for (std::size_t at = log.find(sent); at != std::string::npos; at = log.find(sent, at + 1))
        if (log.compare(at + sent.size() + 12, 4, "AA" + code) == 0)
            return at;
    return std::string::npos;
}

TEST_F(KmxcfgListen, AWriteNamesTheCallerFirstAndGoesToAModemWithoutImeiOnlyWithYes)
{
    ASSERT_EQ(kmxcfg({"defaults", "-o", path("w.fcg")}).status, 0);
    ASSERT_EQ(kmxcfg({"set", path("w.fcg"), "RS485BAUD=2", "-o", path("w.fcg")}).status, 0);
    // Without an IMEI and without --yes the write is refused with status 1; with --yes it goes out
    // all the same.
    const struct {
        const char* imei;
        bool yes;
        int status;
        const char* line;
    } rows[] = {
        {"866104058312345", false, 0, ", model 3G KMX-232/485, IMEI 866104058312345\n"},
        {"", false, 1, ", model 3G KMX-232/485, IMEI not reported\n"},
        {"", true, 0, ", model 3G KMX-232/485, IMEI not reported\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.imei) + (row.yes ? " --yes" : ""));
        // Removing saved.fcg keeps a refused write from finding the file of an earlier row.
        std::remove(dir.file("saved.fcg").c_str());
        std::filesystem::remove_all(dir.file("Log")); // the trace of this run alone
        QStringList args{"write", path("w.fcg"), "--no-backup"};
        if (row.yes)
            args << "--yes";
        const Result r = listen(args, {"--imei", row.imei, "--save", path("saved.fcg")});
        EXPECT_EQ(r.status, row.status) << r.err;
        const std::size_t line = r.err.find("kmxcfg: caller 127.0.0.1:");
        ASSERT_NE(line, std::string::npos) << r.err;
        // The caller line is cut from stderr up to and including its newline, so the row's
        // expected ending can be matched against it.
        const std::string shown = r.err.substr(line, r.err.find('\n', line) + 1 - line);
        EXPECT_TRUE(shown.ends_with(row.line)) << shown;
        const std::string log = traceLog();
        const std::size_t consent = log.find("Запись конфигурации модему 127.0.0.1:");
        ASSERT_NE(consent, std::string::npos) << log.substr(0, 2000);
        const bool written =
            kmxcfg({"show", path("saved.fcg")}).out.find("RS485BAUD=2\n") != std::string::npos;
        if (row.status == 0) {
            EXPECT_TRUE(written);
            // The consent question must be logged before the first frame of command 21.
            EXPECT_LT(consent, firstSent(log, "21")) << "the caller was named before the write";
        } else {
            EXPECT_FALSE(written);
            EXPECT_EQ(firstSent(log, "21"), std::string::npos) << "nothing of the write went out";
            EXPECT_NE(r.err.find("nothing is sent to it (--yes sends all the same)"),
                      std::string::npos)
                << r.err;
        }
    }
}

TEST_F(KmxcfgListen, AnAllowedCallerIsServed)
{
    const Result r = listen({"identify", "--allow", "192.0.2.0/24", "--allow", "127.0.0.1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("127.0.0.1"), std::string::npos) << r.out;
}

TEST_F(KmxcfgListen, NoCallWithinTheTimeOutAndBadArguments)
{
    QProcess cfg;
    // No modem dials in here, so the one-second timeout ends kmxcfg with status 1.
    cfg.start(binProgram("kmxcfg"), {"identify", "--listen", "0", "--timeout", "1"});
    ASSERT_TRUE(cfg.waitForFinished(30000));
    EXPECT_EQ(cfg.exitCode(), 1);
    EXPECT_NE(cfg.readAllStandardError().indexOf("no modem called within 1 s"), -1);

    const struct {
        QStringList args;
        const char* problem;
    } cases[] = {
        {{"read", "-o", "x.fcg"}, "--port or --listen is required"},
        {{"read", "-o", "x.fcg", "--port", "COM1", "--listen", "1"},
         "--port and --listen exclude each other"},
        {{"identify", "--listen", "70000"}, "--listen \"70000\": a port number"},
        {{"monitor", "--listen", "12a"}, "--listen \"12a\": a port number"},
        {{"identify", "--listen", "0", "--allow", "10.0.0.0/33"},
         "--allow \"10.0.0.0/33\": networks"},
    };
    for (const auto& c : cases) {
        const Result r = kmxcfg(c.args);
        // Every argument error ends kmxcfg with status 2 and names its problem on stderr.
        EXPECT_EQ(r.status, 2) << c.problem;
        EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
    }
}

} // namespace
