// kmxcfg flash as a child process against the simulated modem on a pseudo-terminal.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "common/tests/tempdir.h"
#include "firmware_samples.h"
#include "kmxcfg_process.h"
#include "simmodem_process.h"

namespace
{

using kmx::firmware_samples::firmwareBytes;
using kmx::firmware_samples::FirmwareSample;
using kmx::test::kmxcfg;
using kmx::test::KmxcfgRun;
using kmx::test::SimModemProcess;

// Adds a firmware-file writer and an identify query on top of the kmxcfg fixture.
class KmxcfgFlash : public kmx::test::KmxcfgTest
{
protected:
    QString firmware(const char* name, const FirmwareSample& sample)
    {
        // The sample's bytes go into the temp dir, and the returned path is passed to kmxcfg.
        kmx::test::writeFile(dir.file(name), firmwareBytes(sample));
        return path(name);
    }
    // What `kmxcfg identify` says of the modem now.
    std::string identify() { return kmxcfg({"identify", "--port", path("COM7")}).out; }
};

// A refused file ends with status 2 before anything reaches the modem, which then still answers
// `identify` as before.
TEST_F(KmxcfgFlash, RefusedFilesEndWithExit2AndLeaveTheModemAlone)
{
    SimModemProcess modem(dir.file("COM7"), {"--type", "0x1A"});
    ASSERT_TRUE(modem.ready());
    const struct {
        QString file;
        const char* message;
    } rows[] = {
        {firmware("magic.bin", {.magic = "QDFX"}), "Invalid data format"},
        {firmware("short.bin", {.missing = 100}), "is cut short: it holds 2912 bytes"},
        {path("none.bin"), "No such file or directory"},
        // The family is told by the modem's answer; a 0x0B file is not for a 0x1A modem.
        {firmware("family.bin", {.hardware = 0x0B}), "This firmware is for another type"},
    };
    for (const auto& row : rows) {
        const KmxcfgRun r = kmxcfg({"flash", "--port", path("COM7"), row.file});
        EXPECT_EQ(r.status, 2) << row.file.toStdString() << "\n" << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(identify(), dir.file("COM7") + ": 3G KMX-232/485\n"); // not restarted

    // Bad arguments.
    const QStringList bad[] = {
        {"flash", path("magic.bin")},
        {"flash", "--port", path("COM7")},
        {"flash", "--port", path("COM7"), path("a.bin"), path("b.bin")},
        {"flash", "--port", path("COM7"), path("a.bin"), "--yes", "--no"},
        {"flash", "--port", path("COM7"), path("a.bin"), "--resume"},
    };
    for (const QStringList& args : bad)
        EXPECT_EQ(kmxcfg(args).status, 2) << args.join(' ').toStdString();
}

// Flashes a 5000-byte image, checks stdout and the stderr progress, then checks that the modem is
// back and reports the new version.
TEST_F(KmxcfgFlash, FlashesTheModemWhichComesBackWithTheNewVersion)
{
    SimModemProcess modem(dir.file("COM7"), {"--save-firmware", path("saved.bin")});
    ASSERT_TRUE(modem.ready());
    const QString file = firmware("fw.bin", {.hardware = 0x1A, .imageSize = 5000});
    const KmxcfgRun r = kmxcfg({"flash", "--port", path("COM7"), file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "The firmware was updated successfully\n");
    // Not a terminal: one line per percent reached, ending at 100.
    EXPECT_EQ(r.err, "20%\n40%\n61%\n81%\n100%\n");
    EXPECT_EQ(identify(), dir.file("COM7") + ": 3G KMX-232/485\n");
    const KmxcfgRun m = kmxcfg({"monitor", "--port", path("COM7"), "--count", "1", "--json"});
    // The version joins the file's version 7 with the build number that fwinfo shows.
    EXPECT_NE(m.out.find("\"version\":\"7.0015.0042.07\""), std::string::npos) << m.out;
    modem.stop();
    // The modem received the file byte for byte.
    EXPECT_EQ(kmx::test::readFile(dir.file("saved.bin")), kmx::test::readFile(dir.file("fw.bin")));
}

TEST_F(KmxcfgFlash, APasswordProtectedModemIsFlashedOnceItHasItsPassword)
{
    SimModemProcess modem(dir.file("COM7"),
                          {"--password", "4321", "--save-firmware", path("saved.bin")});
    ASSERT_TRUE(modem.ready());
    const QString file = firmware("fw.bin", {.hardware = 0x1A});
    const struct {
        QStringList extra;
        int status;
        const char* message;
    } rows[] = {
        {{}, 1, "a modem protected by a password restarts only once --password has given it"},
        {{"--password", "1"}, 1, "Wrong password"},
        {{"--password", "4321"}, 0, ""},
    };
    for (const auto& row : rows) {
        const KmxcfgRun r = kmxcfg(QStringList{"flash", "--port", path("COM7"), file} + row.extra);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    }
    modem.stop();
    EXPECT_EQ(kmx::test::readFile(dir.file("saved.bin")), kmx::test::readFile(dir.file("fw.bin")));
}

// Each row starts a fresh modem. Bootloader errors and silence end with status 1 and nothing on
// stdout.
TEST_F(KmxcfgFlash, BootloaderErrorsAndSilenceEndWithExit1)
{
    const QString file = firmware("fw.bin", {.hardware = 0x1A});
    const struct {
        QStringList modemArgs;
        const char* message;
    } rows[] = {
        // Before the first block: the update ends at once with the status.
        {{"--boot-error", "0x12:10"}, "kmxcfg flash: 0x12 "},
        // After it: the sequence stops, the firmware time-out ends the update.
        {{"--boot-error", "0x14:2"}, "kmxcfg flash: 0x14 "},
        {{"--drop-answer", "0x14"}, "The device does not answer: the firmware update was stopped"},
    };
    for (const auto& row : rows) {
        // A new modem for each row, so one row's failed update cannot affect the next.
        SimModemProcess modem(dir.file("COM7"), row.modemArgs);
        ASSERT_TRUE(modem.ready());
        const KmxcfgRun r = kmxcfg({"flash", "--port", path("COM7"), file});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
