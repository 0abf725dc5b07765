// kmxcfg against modems of the test's own making: answers the simulated modem never gives
// (a refused restart, a password taken and asked for again, a late or doubled bootloader).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "common/tests/tempdir.h"
#include "firmware_samples.h"
#include "kmxcfg_process.h"
#include "scripted_modem.h"

namespace
{

using kmx::Bytes;
using kmx::test::kmxcfg;
using kmx::test::KmxcfgRun;
using kmx::test::ScriptedModem;
using Replies = std::vector<ScriptedModem::Reply>;

// The same hardware type goes into every identification answer here and into the sample firmware
// files, so the file's type and the modem's type agree.
constexpr std::uint8_t kType = 0x1A;

// The poll's answers, and identification in the given mode (1 application, 0 bootloader).
Replies common(std::uint8_t command, std::uint8_t mode)
{
    // Identification answers with the mode byte first, then 0x21 and kType. The bootloader test's
    // expected "(v2.1)" comes from that 0x21.
    if (command == 0x00)
        return {{0x00, {mode, 0x21, 0, 0, kType}}};
    if (command == 0x29)
        return {{0x29, {0}}};
    if (command == 0x22)
        return {{0x22, {1}}}; // a status the configurator ignores
    // Any other command gets an empty list, so the modem stays silent for it.
    return {};
}

using KmxcfgScripted = kmx::test::KmxcfgTest;

// Each row varies only the answer to the restart command 0x04. Status 0 is accepted. Status 4 is
// reported as "Password required" in the chosen language. Silence ends only through --timeout.
TEST_F(KmxcfgScripted, ResetSucceedsOnlyWhenTheModemAcceptsTheRestart)
{
    const struct {
        Replies restartAnswer;
        QStringList extra;
        int status;
        const char* out;
        const char* err;
    } rows[] = {
        {{{0x04, {0}}}, {}, 0, "The device is restarting\n", ""},
        {{{0x04, {4}}}, {}, 1, "", "kmxcfg reset: Password required\n"},
        {{{0x04, {4}}}, {"--lang", "ru"}, 1, "", "kmxcfg reset: Требуется пароль\n"},
        // Neither an answer nor a modem that goes and comes back: --timeout ends it.
        {{}, {"--timeout", "2"}, 1, "", "no final answer from the modem within 2 s"},
    };
    for (const auto& row : rows) {
        // The modem is built afresh for each row, so its command log starts empty. The lambda
        // reads the current row by reference.
        ScriptedModem modem(dir.file("COM7"), [&](std::uint8_t command, const Bytes&) {
            return command == 0x04 ? row.restartAnswer : common(command, 1);
        });
        ASSERT_TRUE(modem.ready());
        const KmxcfgRun r = kmxcfg(QStringList{"reset", "--port", path("COM7")} + row.extra);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.out, row.out);
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        // Reset sends identification and the restart and nothing more: no poll commands go out
        // first.
        EXPECT_EQ(modem.commands(), (std::vector<int>{0x00, 0x04}));
    }
}

TEST_F(KmxcfgScripted, APasswordTakenAndAskedForAgainEndsAfterOneRepeat)
{
    for (const char* command : {"read", "write"}) {
        // Read maps to 0x20 and write to 0x21. The modem refuses either with status 4 every time,
        // while accepting the password command 0x25.
        const std::uint8_t code = command[0] == 'r' ? 0x20 : 0x21;
        ScriptedModem modem(dir.file("COM7"), [&](std::uint8_t c, const Bytes&) {
            if (c == code)
                return Replies{{c, {4, 0}}};
            if (c == 0x25)
                return Replies{{0x25, {0}}};
            return common(c, 1);
        });
        ASSERT_TRUE(modem.ready());
        // The defaults command needs no port. It writes the configuration file that the write then
        // sends.
        ASSERT_EQ(kmxcfg({"defaults", "-o", path("d.fcg")}).status, 0);
        QStringList args = {command, "--port", path("COM7"), "--password", "77"};
        // The write without the backup read before it: only the write's own exchange.
        args << (code == 0x20 ? QStringList{"-o", path("r.fcg")}
                              : QStringList{path("d.fcg"), "--no-backup"});
        QElapsedTimer clock;
        clock.start();
        const KmxcfgRun r = kmxcfg(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("Password required"), std::string::npos) << r.err;
        // Identification, the operation, the password, one repeat, then stop. The second refusal
        // draws no further password.
        EXPECT_EQ(modem.commands(), (std::vector<int>{0x00, code, 0x25, code})) << command;
        // kmxcfg() itself gives up after 60000 ms with status -1, so a run that never ends fails
        // here and at the status check.
        EXPECT_LT(clock.elapsed(), 60000); // it ends; it used to go round for ever
    }
}

TEST_F(KmxcfgScripted, AModemInItsBootloaderIsNamedAndCanBeRestarted)
{
    // Mode starts at 0, so the modem identifies as being in its bootloader until a restart
    // switches it.
    std::uint8_t mode = 0;
    ScriptedModem modem(dir.file("COM7"), [&](std::uint8_t command, const Bytes& payload) {
        // Only the restart whose payload is the single byte 0 brings the application up. Other
        // restart payloads fall through to common(), which stays silent.
        if (command == 0x04 && payload == Bytes{0}) {
            mode = 1;
            return Replies{{0x04, {0}}};
        }
        return common(command, mode);
    });
    ASSERT_TRUE(modem.ready());
    for (const char* command : {"monitor", "read"}) {
        QStringList args = {command, "--port", path("COM7")};
        if (command[0] == 'r')
            args << "-o" << path("r.fcg");
        const KmxcfgRun r = kmxcfg(args);
        EXPECT_EQ(r.status, 1);
        // Monitor and read both refuse with exit status 1 and name the bootloader's version.
        EXPECT_EQ(r.err, "kmxcfg: the modem is in its bootloader (v2.1)\n") << command;
    }
    const KmxcfgRun r = kmxcfg({"reset", "--port", path("COM7")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "The device is restarting\n");
    EXPECT_EQ(modem.requests().back(), (Bytes{0x04, 0}));
    // After the restart, mode is 1 and identify reports the application's device name.
    EXPECT_EQ(kmxcfg({"identify", "--port", path("COM7")}).out,
              dir.file("COM7") + ": 3G KMX-232/485\n");
}

// The bootloader comes up slowly, answering identification 1.5 s late, or answers it twice:
// the update runs one command sequence to its end.
TEST_F(KmxcfgScripted, ALateOrDoubledBootloaderIsFlashedWithOneSequence)
{
    // A 2500-byte image is sent as three 0x14 blocks at offsets 0, 1024 and 2048, with the last
    // block carrying 452 bytes.
    const std::string file =
        kmx::firmware_samples::firmwareBytes({.hardware = kType, .imageSize = 2500});
    kmx::test::writeFile(dir.file("fw.bin"), file);
    for (const bool twice : {false, true}) {
        std::uint8_t mode = 1;
        ScriptedModem modem(dir.file("COM7"), [&](std::uint8_t command, const Bytes& payload) {
            if (command == 0x04) {
                // A restart with payload {1} enters the bootloader (mode 0). Any other payload
                // returns to the application.
                mode = payload == Bytes{1} ? 0 : 1;
                return Replies{{0x04, {0}}};
            }
            if (command == 0x00 && mode == 0) {
                // The third member delays this answer by 1500 ms. When twice is set, a copy of the
                // answer is appended, so identification is answered a second time.
                Replies r{{0x00, {0, 0x21, 0, 0, kType}, 1500}};
                if (twice)
                    r.push_back(r.front());
                return r;
            }
            // Every command from 0x10 to 0x15 is accepted with status 0.
            if (command >= 0x10 && command <= 0x15)
                return Replies{{command, {0}}};
            return common(command, mode);
        });
        ASSERT_TRUE(modem.ready());
        const KmxcfgRun r = kmxcfg({"flash", "--port", path("COM7"), path("fw.bin")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "The firmware was updated successfully\n");
        std::vector<int> firmware;
        std::vector<std::uint32_t> offsets;
        for (const Bytes& q : modem.requests()) {
            if (q[0] >= 0x10 && q[0] <= 0x15)
                firmware.push_back(q[0]);
            if (q[0] == 0x14)
                offsets.push_back(q[1] | q[2] << 8 | q[3] << 16 | std::uint32_t{q[4]} << 24);
        }
        // One sequence only: 0x10, 0x12, 0x13, one 0x14 per block, then 0x15. A doubled or late
        // identification must not start it a second time.
        EXPECT_EQ(firmware, (std::vector<int>{0x10, 0x12, 0x13, 0x14, 0x14, 0x14, 0x15})) << twice;
        EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 1024, 2048})) << twice;
    }
}

TEST_F(KmxcfgScripted, AnUpdateRefusedBeforeItsFirstBlockSendsTheModemBackToItsApplication)
{
    const std::string file = kmx::firmware_samples::firmwareBytes({.hardware = kType});
    kmx::test::writeFile(dir.file("fw.bin"), file);
    std::uint8_t mode = 1;
    ScriptedModem modem(dir.file("COM7"), [&](std::uint8_t command, const Bytes& payload) {
        if (command == 0x04) {
            mode = payload == Bytes{1} ? 0 : 1;
            return Replies{{0x04, {0}}};
        }
        if (command == 0x10 || command == 0x12)
            return Replies{{command, {command == 0x12 ? std::uint8_t{2} : std::uint8_t{0}}}};
        return common(command, mode);
    });
    ASSERT_TRUE(modem.ready());
    const KmxcfgRun r = kmxcfg({"flash", "--port", path("COM7"), path("fw.bin")});
    EXPECT_EQ(r.status, 1);
    // The error names the refused command and the status text.
    EXPECT_NE(r.err.find("kmxcfg flash: 0x12 The command failed"), std::string::npos) << r.err;
    const auto requests = modem.requests();
    ASSERT_FALSE(requests.empty());
    // The last request is the restart with payload 0, which sets mode back to 1. The identify
    // below then finds the application.
    EXPECT_EQ(requests.back(), (Bytes{0x04, 0}));
    EXPECT_EQ(kmxcfg({"identify", "--port", path("COM7")}).out,
              dir.file("COM7") + ": 3G KMX-232/485\n");
}

} // namespace
