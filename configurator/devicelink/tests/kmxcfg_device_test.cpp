// kmxcfg's device commands as child processes against the simulated modem.
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include "common/tests/tempdir.h"
#include "firmware_samples.h"
#include "kmxcfg_process.h"
#include "simmodem_process.h"

namespace
{

using kmx::test::kmxcfg;
using kmx::test::KmxcfgRun;
using kmx::test::SimModemProcess;

// Adds helpers for the backups that a write makes, on top of the fixture's temp dir and path().
class KmxcfgDevice : public kmx::test::KmxcfgTest
{
protected:
    // The folder where a write must put its backup. One case blocks it by placing a file at this
    // path.
    std::string backupsFolder() const
    {
        return dir.file("appdata/VELMORA/VELMORA KMX232(485)/Backups");
    }
    // The backup a write's message names after "The configuration was written ...".
    static std::string backupNamed(const std::string& out)
    {
        const std::string prefix = "The configuration was written to the device\n"
                                   "Backup of the previous configuration: ";
        // rfind(prefix, 0) == 0 is a starts-with test.
        EXPECT_EQ(out.rfind(prefix, 0), 0u) << out;
        // Returns an empty string when the prefix or the final newline is missing, so the substr
        // below cannot underflow and later comparisons simply fail.
        if (out.rfind(prefix, 0) != 0 || out.back() != '\n')
            return {};
        // Strips the prefix and the trailing newline. For example, "…configuration: /t/b.fcg\n"
        // gives "/t/b.fcg".
        return out.substr(prefix.size(), out.size() - prefix.size() - 1);
    }
};

TEST_F(KmxcfgDevice, ReadThenWriteRoundTripsThroughAPasswordProtectedModem)
{
    // The simulated modem listens on COM7 in the temp dir, asks for password 4321, and writes what
    // it holds to saved.fcg when it stops.
    auto modem = std::make_unique<SimModemProcess>(
        dir.file("COM7"), QStringList{"--password", "4321", "--save", path("saved.fcg")});
    ASSERT_TRUE(modem->ready());
    const QStringList port = {"--port", path("COM7")};

    // Without --password the read fails with status 1. A wrong password fails the same way with a
    // different message.
    KmxcfgRun r = kmxcfg(QStringList{"read", "-o", path("r.fcg")} + port);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Password required"), std::string::npos) << r.err;
    r = kmxcfg(QStringList{"read", "-o", path("r.fcg"), "--password", "1"} + port);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Wrong password"), std::string::npos) << r.err;
    // The right password succeeds, and --lang ru switches the message to Russian.
    r = kmxcfg(QStringList{"read", "-o", path("r.fcg"), "--password", "4321", "--lang", "ru"} +
               port);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Конфигурация считана из прибора\n");

    // `set` edits a file offline and needs no port.
    r = kmxcfg({"set", path("r.fcg"), "RS485BAUD=3", "-o", path("w.fcg")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = kmxcfg(QStringList{"write", path("w.fcg"), "--password", "4321"} + port);
    ASSERT_EQ(r.status, 0) << r.err;
    // The message names the backup made first: what the modem held, byte for byte.
    const std::string backup = backupNamed(r.out);
    // The backup is the configuration the modem held before the write, which is the file read just
    // above.
    EXPECT_EQ(kmx::test::readFile(backup), kmx::test::readFile(dir.file("r.fcg")));
    EXPECT_EQ(std::filesystem::path(backup).parent_path(), backupsFolder());
    // The file only appears once the modem stops, so compare only after stop().
    modem->stop(); // saves what it holds

    const std::string written = kmx::test::readFile(dir.file("w.fcg"));
    const std::string saved = kmx::test::readFile(dir.file("saved.fcg"));
    ASSERT_EQ(saved.size(), written.size());
    // Main block at 19 (timestamp 24..27, CRC 529..530), Modbus block at 534 (CRC 1044..1045).
    for (std::size_t i = 0; i < saved.size(); ++i) {
        // These bytes are skipped because the write stamps the timestamp and recomputes both CRCs,
        // as the comment above lists. Every byte from 1044 to the end is skipped.
        const bool stamped = (i >= 24 && i <= 27) || i == 529 || i == 530 || i >= 1044;
        if (!stamped)
            ASSERT_EQ(saved[i], written[i]) << "byte " << i;
    }
    // Guards the byte comparison against a write that changed nothing.
    EXPECT_NE(written, kmx::test::readFile(dir.file("r.fcg"))); // the edit went through
}

TEST_F(KmxcfgDevice, AWriteWhoseBackupFailsIsNotStarted)
{
    const QStringList port = {"--port", path("COM7")};
    // d.fcg holds the defaults and w.fcg the same file with one edit, so a completed write would
    // change what the modem holds.
    ASSERT_EQ(kmxcfg({"defaults", "-o", path("d.fcg")}).status, 0);
    ASSERT_EQ(kmxcfg({"set", path("d.fcg"), "RS485BAUD=3", "-o", path("w.fcg")}).status, 0);
    struct Case {
        const char* what;
        QStringList modemArgs;
        bool folderBlocked;
        const char* reason;
    };
    // One case makes the backup fail locally, the other makes the device fail to answer the read
    // (0x20) that the backup needs.
    const Case cases[] = {
        {"the folder cannot be made", {}, true, "Backups"},
        {"the modem does not answer the read",
         {"--drop-answer", "0x20"},
         false,
         "The device did not answer in time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the appdata tree.
        std::filesystem::remove_all(dir.file("appdata"));
        if (c.folderBlocked) {
            std::filesystem::create_directories(dir.file("appdata/VELMORA/VELMORA KMX232(485)"));
            // A plain file where the backups folder should be means the folder cannot be created.
            kmx::test::writeFile(backupsFolder(), "a file where the folder belongs");
        }
        auto modem = std::make_unique<SimModemProcess>(
            dir.file("COM7"),
            c.modemArgs + QStringList{"--config", path("d.fcg"), "--save", path("held.fcg")});
        ASSERT_TRUE(modem->ready());
        const KmxcfgRun r = kmxcfg(QStringList{"write", path("w.fcg")} + port);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("No backup of the modem's configuration was made"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        modem->stop();
        // Nothing reached the modem: it still holds d.fcg.
        EXPECT_EQ(kmx::test::readFile(dir.file("held.fcg")),
                  kmx::test::readFile(dir.file("d.fcg")));
    }
    // Knowingly without a backup, the same write goes through.
    auto modem = std::make_unique<SimModemProcess>(dir.file("COM7"),
                                                   QStringList{"--save", path("held.fcg")});
    ASSERT_TRUE(modem->ready());
    // --no-backup skips the read, so the write goes through even with no backup.
    const KmxcfgRun r = kmxcfg(QStringList{"write", path("w.fcg"), "--no-backup"} + port);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "The configuration was written to the device\n");
    modem->stop();
    EXPECT_NE(kmx::test::readFile(dir.file("held.fcg")), kmx::test::readFile(dir.file("d.fcg")));
}

TEST_F(KmxcfgDevice, RestoreWritesABackupBackWithABackupOfItsOwn)
{
    const QStringList port = {"--port", path("COM7")};
    auto modem = std::make_unique<SimModemProcess>(dir.file("COM7"),
                                                   QStringList{"--save", path("held.fcg")});
    ASSERT_TRUE(modem->ready());
    // Reads the current configuration, then writes an edited copy, which makes the first backup.
    ASSERT_EQ(kmxcfg(QStringList{"read", "-o", path("before.fcg")} + port).status, 0);
    ASSERT_EQ(
        kmxcfg({"set", path("before.fcg"), "CON_ADR1=10.0.0.9:4000", "-o", path("w.fcg")}).status,
        0);
    KmxcfgRun r = kmxcfg(QStringList{"write", path("w.fcg")} + port);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string first = backupNamed(r.out);
    ASSERT_FALSE(first.empty());
    // Named by the modem's IMEI, listed by it.
    const std::string imei = std::filesystem::path(first).filename().string().substr(0, 15);
    r = kmxcfg({"backups", "--imei", QString::fromStdString(imei)});
    ASSERT_EQ(r.status, 0) << r.err;
    // `backups --imei` lists one path per line.
    EXPECT_EQ(r.out, first + "\n");

    // `restore` writes the backup back and first backs up what the modem holds, making the second
    // backup.
    r = kmxcfg(QStringList{"restore", QString::fromStdString(first)} + port);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string second = backupNamed(r.out);
    r = kmxcfg({"backups", "--imei", QString::fromStdString(imei)});
    // Both backups are listed, first then second.
    EXPECT_EQ(r.out, first + "\n" + second + "\n");
    modem->stop();
    // The modem holds the first backup again, byte for byte; the second is what the
    // write had put there.
    EXPECT_EQ(kmx::test::readFile(dir.file("held.fcg")), kmx::test::readFile(first));
    EXPECT_EQ(kmx::test::readFile(first), kmx::test::readFile(dir.file("before.fcg")));
    EXPECT_NE(kmx::test::readFile(second), kmx::test::readFile(first));

    // Status 2 is for bad arguments: an IMEI with a path in it, `backups` without --imei, and
    // `restore` without a file.
    EXPECT_EQ(kmxcfg({"backups", "--imei", "../x"}).status, 2);
    EXPECT_EQ(kmxcfg({"backups"}).status, 2);
    EXPECT_EQ(kmxcfg({"restore", "--port", path("COM7")}).status, 2);
}

// When the read answer (0x20) is dropped, the run ends with status 1 and leaves no output file.
TEST_F(KmxcfgDevice, AnUnansweredReadEndsWithTheTimeOutMessage)
{
    SimModemProcess modem(dir.file("COM7"), {"--drop-answer", "0x20"});
    ASSERT_TRUE(modem.ready());
    const KmxcfgRun r = kmxcfg({"read", "--port", path("COM7"), "-o", path("r.fcg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The device did not answer in time"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("r.fcg")));
}

// With --json, `monitor` prints one JSON object per line. Objects with an "event" key are log
// events and all others are records.
TEST_F(KmxcfgDevice, MonitorPrintsExactlyCountRecordsAndTheEventLog)
{
    SimModemProcess modem(dir.file("COM7"), {"--id", "4242", "--imei", "866104058300001"});
    ASSERT_TRUE(modem.ready());
    const KmxcfgRun r = kmxcfg({"monitor", "--port", path("COM7"), "--count", "3", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    int records = 0, events = 0;
    std::size_t from = 0;
    while (from < r.out.size()) {
        const std::size_t end = r.out.find('\n', from);
        const std::string line = r.out.substr(from, end - from);
        // If there is no final newline, find() returns npos and substr takes the rest of the
        // output. Setting from to size() then ends the loop.
        from = end == std::string::npos ? r.out.size() : end + 1;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        ASSERT_TRUE(doc.isObject()) << line;
        const QJsonObject o = doc.object();
        if (o.contains("event")) {
            ++events;
            EXPECT_TRUE(o["event"].isString());
            EXPECT_TRUE(o["code"].isDouble());
            EXPECT_TRUE(QDateTime::fromString(o["time"].toString(), Qt::ISODate).isValid());
            continue;
        }
        ++records;
        EXPECT_EQ(o["device_id"].toInt(), 4242);
        EXPECT_EQ(o["imei"].toString(), "866104058300001");
        EXPECT_EQ(o["type"].toString(), "3G KMX-232/485");
        EXPECT_EQ(o["type_code"].toInt(), 0x1A);
        EXPECT_EQ(o["firmware"]["numbers"].toArray().size(), 4);
        EXPECT_TRUE(o["firmware"]["version"].isString());
        for (const char* number : {"gsm_registration", "gprs_registration", "signal", "uptime_s",
                                   "supply_v", "temperature_c"})
            EXPECT_TRUE(o[number].isDouble()) << number;
        // Above 5.0 is expected because the value is in volts, not millivolts.
        EXPECT_GT(o["supply_v"].toDouble(), 5.0); // volts, not millivolts
        const QJsonArray connections = o["connections"].toArray();
        ASSERT_EQ(connections.size(), 3);
        EXPECT_TRUE(connections[0].isBool());
        ASSERT_EQ(o["inputs"].toArray().size(), 2);
        EXPECT_TRUE(o["inputs"][0]["mode"].isDouble());
        EXPECT_TRUE(o["inputs"][0]["value"].isDouble());
        EXPECT_EQ(o["operator"]["name"].toString(), "automatic (from the SIM card)");
        EXPECT_TRUE(QDateTime::fromString(o["network_time"].toString(), Qt::ISODate).isValid())
            << line;
    }
    EXPECT_EQ(records, 3);
    // At least one event is expected, from the modem's start events.
    EXPECT_GE(events, 1); // the modem's start events
}

// With --json and no -o, `read` prints the parameters to stdout as JSON: booleans, numbers,
// strings and nested arrays, each in its own type.
TEST_F(KmxcfgDevice, ReadJsonPrintsTheParametersTyped)
{
    SimModemProcess modem(dir.file("COM7"), {});
    ASSERT_TRUE(modem.ready());
    const KmxcfgRun r = kmxcfg({"read", "--port", path("COM7"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out));
    ASSERT_TRUE(doc.isObject()) << r.out;
    const QJsonObject o = doc.object();
    EXPECT_TRUE(o["RS232EN"].isBool());
    EXPECT_EQ(o["RS485BAUD"].toInt(-1), 1);
    EXPECT_EQ(o["TestMesInterval"].toInt(-1), 30);
    EXPECT_EQ(o["CHECKIP"].toString(), "ya.ru:80");
    EXPECT_TRUE(o["SIMPIN"].isString());
    EXPECT_TRUE(o["UPSTR"].isArray());
    EXPECT_EQ(o["ModGrid"].toArray().at(0)["cells"].toArray().at(1).toInt(), 100);
    EXPECT_TRUE(QDateTime::fromString(o["timestamp"].toString(), Qt::ISODate).isValid());
}

// The modem goes away under a running monitor and comes back: both are told.
TEST_F(KmxcfgDevice, MonitorTellsWhenTheModemGoesAndComesBack)
{
    // The monitor runs until it is terminated, so it is started with QProcess and its output is
    // read while it runs, not through kmxcfg().
    auto modem = std::make_unique<SimModemProcess>(dir.file("COM7"), QStringList{});
    ASSERT_TRUE(modem->ready());
    QProcess monitor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KMX_PORTS", "");
    monitor.setProcessEnvironment(env);
    // KMX_BIN_DIR gives the folder that holds the kmxcfg binary.
    monitor.start(QString(std::getenv("KMX_BIN_DIR")) + "/kmxcfg",
                  {"monitor", "--port", path("COM7"), "--json"});
    QByteArray out;
    // Polls stdout for up to 60 seconds, appending to `out` so text split across reads is still
    // found. It returns false on timeout. Because `out` keeps everything, each check looks at all
    // output so far.
    auto seen = [&](const char* text) {
        return QTest::qWaitFor(
            [&] {
                out += monitor.readAllStandardOutput();
                return out.contains(text);
            },
            60000);
    };
    ASSERT_TRUE(seen("\"imei\""));
    // Destroying the process stands in for unplugging the modem.
    modem.reset(); // unplugged
    ASSERT_TRUE(seen("{\"modem\":\"gone\""));
    modem = std::make_unique<SimModemProcess>(dir.file("COM7"), QStringList{});
    ASSERT_TRUE(modem->ready());
    ASSERT_TRUE(seen("{\"modem\":\"back\""));
    // The notices on stderr are checked after the monitor stops.
    monitor.terminate();
    monitor.waitForFinished(10000);
    const std::string err = monitor.readAllStandardError().toStdString();
    EXPECT_NE(err.find("kmxcfg monitor: the modem went away"), std::string::npos) << err;
    EXPECT_NE(err.find("kmxcfg monitor: the modem is back"), std::string::npos) << err;
}

TEST_F(KmxcfgDevice, ResetAndBadArguments)
{
    SimModemProcess modem(dir.file("COM7"), {});
    ASSERT_TRUE(modem.ready());
    KmxcfgRun r = kmxcfg({"reset", "--port", path("COM7")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "The device is restarting\n");

    kmx::test::writeFile(dir.file("junk.fcg"), "not a configuration");
    // Each of these must end with status 2. This includes `read` with neither -o nor --json, a
    // missing or non-configuration file for `write`, --count 0, an unknown --lang, --password on
    // `reset`, and `monitor` without --port.
    const QStringList bad[] = {
        {"read", "--port", path("COM7")},
        {"write", "--port", path("COM7"), path("missing.fcg")},
        {"write", "--port", path("COM7"), path("junk.fcg")},
        {"monitor", "--port", path("COM7"), "--count", "0"},
        {"reset", "--port", path("COM7"), "--lang", "de"},
        {"reset", "--port", path("COM7"), "--password", "x"},
        {"monitor"},
    };
    for (const QStringList& args : bad) {
        r = kmxcfg(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString() << "\n" << r.err;
    }
}

TEST_F(KmxcfgDevice, FwinfoPrintsTheFirmwarePageOrRefusesTheFileWithExit2)
{
    using kmx::firmware_samples::firmwareBytes;
    // Writes the sample under `name` and returns its path for the command line.
    const auto file = [&](const char* name, const kmx::firmware_samples::FirmwareSample& sample) {
        kmx::test::writeFile(dir.file(name), firmwareBytes(sample));
        return path(name);
    };
    KmxcfgRun r = kmxcfg({"fwinfo", file("fw.bin", {.hardware = 0x1A})});
    ASSERT_EQ(r.status, 0) << r.err;
    // Prints the path, then one field per line. The values are those of the firmwareBytes sample
    // with only the hardware set.
    EXPECT_EQ(r.out, dir.file("fw.bin") + "\nFirmware version: 7\nHardware: 3G KMX-232/485\n"
                                          "Firmware size: 3012 byte(s)\nChecksum: 0x1A2B\n"
                                          "Build number: 0015.0042.07\n");
    r = kmxcfg({"fwinfo", path("fw.bin"), "--lang", "ru"});
    EXPECT_EQ(r.out, dir.file("fw.bin") +
                         "\nВерсия прошивки: 7\nВерсия железа: 3G KMX-232/485\n"
                         "Размер прошивки: 3012 byte(s)\nКонтрольная сумма: 0x1A2B\n"
                         "Номер сборки: 0015.0042.07\n");
    // --any-hardware makes fwinfo accept a 0x0B file as well, with status 0.
    r = kmxcfg({"fwinfo", file("other.bin", {.hardware = 0x0B}), "--any-hardware"});
    EXPECT_EQ(r.status, 0) << r.err;

    // Each refusal gives status 2, nothing on stdout, and its reason on stderr.
    const struct {
        QStringList args;
        const char* message;
    } refused[] = {
        {{"fwinfo", file("b.bin", {.hardware = 0x0B}), "--type", "0x1A"},
         "This firmware is for another type of device"},
        {{"fwinfo", file("m.bin", {.magic = "QDFX"})}, "Invalid data format"},
        {{"fwinfo", file("m.bin", {.magic = "QDFX"}), "--lang", "ru"}, "Неверный формат данных"},
        {{"fwinfo", file("t.bin", {.missing = 452})},
         "is cut short: it holds 2560 bytes, its header announces 3012"},
        {{"fwinfo", path("none.bin")}, "No such file or directory"},
        {{"fwinfo"}, "the firmware file is missing"},
        {{"fwinfo", path("fw.bin"), "--type", "300"}, "--type \"300\": a device type byte"},
    };
    for (const auto& row : refused) {
        r = kmxcfg(row.args);
        EXPECT_EQ(r.status, 2) << row.args.join(' ').toStdString();
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
