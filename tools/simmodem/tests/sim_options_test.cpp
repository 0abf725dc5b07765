#include <gtest/gtest.h>

#include "common/tests/tempdir.h"
#include "configurator/config/configfile.h"
#include "tools/simmodem/sim_options.h"

using namespace kmx;
using namespace kmx::sim;

TEST(SimOptions, TakesEveryOptionAndRefusesBadValues)
{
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
    EXPECT_FALSE(o->state.passwordGiven);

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
    for (const char* option : {"--config", "--save", "--password", "--drop-answer", "--bad-crc",
                               "--late", "--imei", "--id", "--uptime", "--link", "--help"})
        EXPECT_NE(std::string(kUsage).find(option), std::string::npos) << option;
}

TEST(SimOptions, ConfigFilesLoadAndSaveTheBlocks)
{
    test::TempDir dir;
    ModemState given = ModemState::fresh();
    given.main[100] ^= 0x5A;
    given.modbus[200] ^= 0xA5;
    ASSERT_EQ(saveConfigFile(dir.file("given.fcg"), given), "");

    ModemState loaded = ModemState::fresh();
    ASSERT_EQ(loadConfigFile(dir.file("given.fcg"), loaded), "");
    EXPECT_EQ(loaded.main, given.main);
    EXPECT_EQ(loaded.modbus, given.modbus);

    test::writeFile(dir.file("text.fcg"), "not a configuration");
    for (const std::string& path : {dir.file("text.fcg"), dir.file("missing.fcg"), dir.path()}) {
        ModemState s = ModemState::fresh();
        const auto before = s.main;
        EXPECT_NE(loadConfigFile(path, s), "") << path;
        EXPECT_EQ(s.main, before);
    }
    EXPECT_NE(saveConfigFile(dir.file("no/such/folder.fcg"), given), "");
}
