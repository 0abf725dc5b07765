// kmxcfg's device commands as child processes against the simulated modem.
#include <QCoreApplication>
#include <QProcess>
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

using KmxcfgDevice = kmx::test::KmxcfgTest;

TEST_F(KmxcfgDevice, ReadThenWriteRoundTripsThroughAPasswordProtectedModem)
{
    auto modem = std::make_unique<SimModemProcess>(
        dir.file("COM7"), QStringList{"--password", "4321", "--save", path("saved.fcg")});
    ASSERT_TRUE(modem->ready());
    const QStringList port = {"--port", path("COM7")};

    KmxcfgRun r = kmxcfg(QStringList{"read", "-o", path("r.fcg")} + port);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Password required"), std::string::npos) << r.err;
    r = kmxcfg(QStringList{"read", "-o", path("r.fcg"), "--password", "1"} + port);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Wrong password"), std::string::npos) << r.err;
    r = kmxcfg(QStringList{"read", "-o", path("r.fcg"), "--password", "4321", "--lang", "ru"} +
               port);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Конфигурация считана из прибора\n");

    r = kmxcfg({"set", path("r.fcg"), "RS485BAUD=3", "-o", path("w.fcg")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = kmxcfg(QStringList{"write", path("w.fcg"), "--password", "4321"} + port);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "The configuration was written to the device\n");
    modem->stop(); // saves what it holds

    const std::string written = kmx::test::readFile(dir.file("w.fcg"));
    const std::string saved = kmx::test::readFile(dir.file("saved.fcg"));
    ASSERT_EQ(saved.size(), written.size());
    // Main block at 19 (timestamp 24..27, CRC 529..530), Modbus block at 534 (CRC 1044..1045).
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const bool stamped = (i >= 24 && i <= 27) || i == 529 || i == 530 || i >= 1044;
        if (!stamped)
            ASSERT_EQ(saved[i], written[i]) << "byte " << i;
    }
    EXPECT_NE(written, kmx::test::readFile(dir.file("r.fcg"))); // the edit went through
}

TEST_F(KmxcfgDevice, AnUnansweredReadEndsWithTheTimeOutMessage)
{
    SimModemProcess modem(dir.file("COM7"), {"--drop-answer", "0x20"});
    ASSERT_TRUE(modem.ready());
    const KmxcfgRun r = kmxcfg({"read", "--port", path("COM7"), "-o", path("r.fcg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The device did not answer in time"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("r.fcg")));
}

TEST_F(KmxcfgDevice, MonitorPrintsExactlyCountRecordsAndTheEventLog)
{
    SimModemProcess modem(dir.file("COM7"), {"--id", "4242"});
    ASSERT_TRUE(modem.ready());
    const KmxcfgRun r = kmxcfg({"monitor", "--port", path("COM7"), "--count", "3", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    int records = 0, events = 0;
    std::size_t from = 0;
    while (from < r.out.size()) {
        const std::size_t end = r.out.find('\n', from);
        const std::string line = r.out.substr(from, end - from);
        from = end == std::string::npos ? r.out.size() : end + 1;
        ASSERT_EQ(line.front(), '{');
        ASSERT_EQ(line.back(), '}');
        if (line.find("\"LNumber\":\"Device ID: 4242\"") != std::string::npos)
            ++records;
        else if (line.rfind("{\"event\":", 0) == 0)
            ++events;
        else
            ADD_FAILURE() << line;
    }
    EXPECT_EQ(records, 3);
    EXPECT_GE(events, 1); // the modem's start events
}

TEST_F(KmxcfgDevice, ResetAndBadArguments)
{
    SimModemProcess modem(dir.file("COM7"), {});
    ASSERT_TRUE(modem.ready());
    KmxcfgRun r = kmxcfg({"reset", "--port", path("COM7")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "The device is restarting\n");

    kmx::test::writeFile(dir.file("junk.fcg"), "not a configuration");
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
    const auto file = [&](const char* name, const kmx::firmware_samples::FirmwareSample& sample) {
        kmx::test::writeFile(dir.file(name), firmwareBytes(sample));
        return path(name);
    };
    KmxcfgRun r = kmxcfg({"fwinfo", file("fw.bin", {.hardware = 0x1A})});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir.file("fw.bin") +
                         "\nВерсия прошивки: 7\nВерсия железа: 3G KMX-232/485\n"
                         "Размер прошивки: 3012 byte(s)\nКонтрольная сумма: 0x1A2B\n"
                         "Номер сборки: 0015.0042.07\n");
    r = kmxcfg({"fwinfo", file("other.bin", {.hardware = 0x0B}), "--any-hardware"});
    EXPECT_EQ(r.status, 0) << r.err;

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
        {{"fwinfo", path("fw.bin"), "--type", "300"}, "--type takes"},
    };
    for (const auto& row : refused) {
        r = kmxcfg(row.args);
        EXPECT_EQ(r.status, 2) << row.args.join(' ').toStdString();
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
