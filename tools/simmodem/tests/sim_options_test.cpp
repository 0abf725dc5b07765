/*
 * Checks the simulator's command-line parsing and the files it reads and writes. parseOptions
 * turns an argument list into modem state, fault settings, line settings and paths, or returns an
 * error. saveConfigFile and loadConfigFile carry the two configuration blocks through a file and
 * return an empty string on success. loadInterruptedTransfer primes the modem's remote intake from
 * a prefix of a firmware file, and a refused load leaves the state it was given untouched.
 */
#include <gtest/gtest.h>

#include "common/tests/tempdir.h"
#include "configurator/config/configfile.h"
#include "firmware_bytes.h"
#include "tools/simmodem/sim_options.h"

using namespace kmx;
using namespace kmx::sim;

TEST(SimOptions, TakesEveryOptionAndRefusesBadValues)
{
    // Every accepted option at once: numbers may be decimal or hex with 0x, and --drop-answer may
    // repeat, collecting each command into a set.
    const auto o = parseOptions({"--password",
                                 "65535",
                                 "--drop-answer",
                                 "0x22",
                                 "--drop-answer",
                                 "41",
                                 "--late",
                                 "250",
                                 "--bad-crc",
                                 "--imei",
                                 "123456789012345",
                                 "--id",
                                 "7",
                                 "--uptime",
                                 "90061",
                                 "--type",
                                 "0x2A",
                                 "--config",
                                 "a.fcg",
                                 "--save",
                                 "b.fcg",
                                 "--link",
                                 "/tmp/x"});
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->state.password, 65535);
    EXPECT_EQ(o->faults.dropAnswers, (std::set<std::uint8_t>{0x22, 41}));
    EXPECT_EQ(o->faults.lateMs, 250u);
    EXPECT_TRUE(o->faults.badCrc);
    EXPECT_EQ(o->state.identity.imei, "123456789012345");
    EXPECT_EQ(o->state.identity.deviceId, 7);
    EXPECT_EQ(o->state.runningAtStart, 90061u);
    EXPECT_EQ(o->state.type, 0x2A);
    EXPECT_EQ(o->configPath, "a.fcg");
    EXPECT_EQ(o->savePath, "b.fcg");
    EXPECT_EQ(o->linkPath, "/tmp/x");
    // --password sets the password yet leaves passwordGiven false.
    EXPECT_FALSE(o->state.passwordGiven);

    // Each list must fail on its own. The password is held to 0..65535, a dropped answer to one
    // byte, the uptime to 32 bits (4294967296 is 2^32) and the IMEI to 15 digits. A sign or
    // trailing letters are refused, as are an option missing its value and an unknown option.
    const std::vector<std::vector<std::string>> bad = {
        {"--password", "65536"},
        {"--password", "-1"},
        {"--password", "12a"},
        {"--drop-answer", "256"},
        {"--late", "x"},
        {"--imei", "1234567890123456"},
        {"--save"},
        {"--bogus"},
        {"--uptime", "4294967296"},
    };
    for (const auto& args : bad)
        EXPECT_FALSE(parseOptions(args)) << args[0];
    // The usage text must name each of these options, so an option left out of kUsage fails here.
    for (const char* option : {"--config",        "--save",      "--password",    "--drop-answer",
                               "--bad-crc",       "--late",      "--imei",        "--id",
                               "--uptime",        "--link",      "--help",        "--boot-hardware",
                               "--save-firmware", "--resume-at", "--resume-file", "--boot-error",
                               "--baud",          "--dial",      "--redial",      "--chunk",
                               "--chunk-gap"})
        EXPECT_NE(std::string(kUsage).find(option), std::string::npos) << option;
}

TEST(SimOptions, ConfigFilesLoadAndSaveTheBlocks)
{
    test::TempDir dir;
    ModemState given = ModemState::fresh();
    // XOR with a nonzero constant makes these bytes differ from a fresh state, so the round trip
    // shows the file really carried them.
    given.main[100] ^= 0x5A;
    given.modbus[200] ^= 0xA5;
    ASSERT_EQ(saveConfigFile(dir.file("given.fcg"), given), "");

    ModemState loaded = ModemState::fresh();
    ASSERT_EQ(loadConfigFile(dir.file("given.fcg"), loaded), "");
    EXPECT_EQ(loaded.main, given.main);
    EXPECT_EQ(loaded.modbus, given.modbus);

    test::writeFile(dir.file("text.fcg"), "not a configuration");
    // A text file, a missing file and a directory must each fail with main left as it was, so a
    // failed load never applies part of a file.
    for (const std::string& path : {dir.file("text.fcg"), dir.file("missing.fcg"), dir.path()}) {
        ModemState s = ModemState::fresh();
        const auto before = s.main;
        EXPECT_NE(loadConfigFile(path, s), "") << path;
        EXPECT_EQ(s.main, before);
    }
    EXPECT_NE(saveConfigFile(dir.file("no/such/folder.fcg"), given), "");
}

TEST(SimOptions, FirmwareOptionsAndTheirRefusals)
{
    // Each --boot-error pairs a command with the code it is to answer, written command:code.
    const auto o =
        parseOptions({"--boot-version", "0x21", "--boot-hardware", "0", "--boot-error", "0x12:9",
                      "--boot-error", "0xD1:255", "--save-firmware", "fw.bin", "--resume-at",
                      "1536", "--resume-file", "old.bin", "--baud", "19200"});
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->state.bootVersion, 0x21);
    EXPECT_EQ(o->state.bootHardware, 0);
    EXPECT_EQ(o->faults.firmwareErrors,
              (std::map<std::uint8_t, std::uint8_t>{{0x12, 9}, {0xD1, 255}}));
    EXPECT_EQ(o->firmwarePath, "fw.bin");
    EXPECT_EQ(o->resumeAt, 1536u);
    EXPECT_EQ(o->resumeFile, "old.bin");
    EXPECT_EQ(o->line.baud, 19200u);

    // Refused: a --boot-error without its code, for a command not taken (0x20, 0x11), or with a
    // code above 255; a hardware byte of 256; a baud rate of zero or not a number; and --resume-at
    // or --resume-file given alone or with a zero offset.
    const std::vector<std::vector<std::string>> bad = {
        {"--boot-error", "0x12"},
        {"--boot-error", "0x20:1"},
        {"--boot-error", "0x11:1"},
        {"--boot-error", "0x12:256"},
        {"--boot-hardware", "256"},
        {"--baud", "0"},
        {"--baud", "x"},
        {"--resume-at", "0", "--resume-file", "a"},
        {"--resume-at", "1536"},
        {"--resume-file", "a"},
    };
    for (const auto& args : bad)
        EXPECT_FALSE(parseOptions(args)) << args[0] << " " << args[1];
}

TEST(SimOptions, AnInterruptedTransferIsTakenFromTheFirmwareFileItsOffsetNames)
{
    kmx::test::TempDir dir;
    const Bytes file = firmwareSample();
    kmx::test::writeFile(dir.file("fw.bin"), std::string(file.begin(), file.end()));
    // Changing the second byte spoils the file so it no longer reads as firmware.
    Bytes foreign = file;
    foreign[1] = 'X';
    kmx::test::writeFile(dir.file("foreign.bin"), std::string(foreign.begin(), foreign.end()));

    ModemState s = ModemState::fresh();
    ASSERT_EQ(loadInterruptedTransfer(dir.file("fw.bin"), 1536, s), "");
    // The intake holds exactly the first 1536 bytes, and its version comes from the file.
    EXPECT_EQ(s.remoteIntake.file(), Bytes(file.begin(), file.begin() + 1536));
    EXPECT_EQ(s.remoteIntake.version(), 7);

    // The sample is 3012 bytes, so 3012 and 3013 fall at or past its end; an offset near the
    // 32-bit limit must be refused too.
    const std::pair<std::string, std::uint32_t> refused[] = {
        {dir.file("fw.bin"), 3012},     // the whole file: nothing was interrupted
        {dir.file("fw.bin"), 3013},     // more than the file holds
        {dir.file("foreign.bin"), 512}, // not a firmware file
        {dir.file("missing.bin"), 512}, {dir.file("fw.bin"), 0xFFFFFFF0u},
    };
    for (const auto& [path, offset] : refused) {
        ModemState r = ModemState::fresh();
        EXPECT_NE(loadInterruptedTransfer(path, offset, r), "") << path << " " << offset;
        EXPECT_FALSE(r.remoteIntake.partial());
    }
}

TEST(SimOptions, DialOptions)
{
    // A bracketed address carries an IPv6 host; the brackets are dropped from host, and the port
    // stays text.
    const auto o =
        parseOptions({"--dial", "[::1]:12500", "--redial", "--chunk", "100", "--chunk-gap", "0"});
    ASSERT_TRUE(o) << o.error();
    ASSERT_TRUE(o->dial);
    EXPECT_EQ(o->dial->host, "::1");
    EXPECT_EQ(o->dial->port, "12500");
    EXPECT_TRUE(o->redial);
    EXPECT_EQ(o->line.chunk, 100u);
    EXPECT_EQ(o->line.chunkGapUs, 0u);
    const auto host = parseOptions({"--dial", "modem.example:1"});
    ASSERT_TRUE(host);
    EXPECT_EQ(host->dial->host, "modem.example");

    // Refused: no port, port 0 or above 65535, an empty host, an unbracketed IPv6 address, a port
    // with letters, a chunk of zero, a gap over 1000, --redial without --dial, and --dial together
    // with --link.
    const std::vector<std::vector<std::string>> bad = {
        {"--dial", "127.0.0.1"},
        {"--dial", "127.0.0.1:0"},
        {"--dial", "127.0.0.1:65536"},
        {"--dial", ":12500"},
        {"--dial", "::1:12500"},
        {"--dial", "h:12x"},
        {"--chunk", "0"},
        {"--chunk-gap", "1001"},
        {"--redial"},
        {"--dial", "h:1", "--link", "/tmp/x"},
    };
    for (const auto& args : bad)
        EXPECT_FALSE(parseOptions(args)) << args[0] << " " << args.back();
}
