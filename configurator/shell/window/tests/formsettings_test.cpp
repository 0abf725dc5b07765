// The settings file on its own: defaults, reading, writing and the stored passwords.
#include "formsettings.h"

#include "common/inifile.h"
#include "common/secrets.h"
#include "common/tests/tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kmx::test
{
namespace
{

TEST(FormSettings, MissingFileGivesTheDefaults)
{
    TempDir dir;
    // A path whose folder does not exist yields every default; the update server only needs to be
    // non-empty.
    const FormSettingsValues v = FormSettings(dir.file("none/config.ini")).read();
    EXPECT_EQ(v.language, "russian");
    EXPECT_EQ(v.comPort, "COM1");
    EXPECT_EQ(v.configPath, "default");
    EXPECT_FALSE(v.autoSendConfig);
    EXPECT_EQ(v.updPort, 10500);
    EXPECT_EQ(v.confPort, 10890);
    EXPECT_FALSE(v.updServer.empty());
}

TEST(FormSettings, ReadsAddressesAndFallsBackOnBadNumbers)
{
    TempDir dir;
    writeFile(dir.file("config.ini"), "[Address]\r\nUpdServer=upd.example\r\nUpdPort=abc\r\n"
                                      "ConfPort=20000\r\n[Settings]\r\nAutoSendConfig=1\r\n");
    const FormSettingsValues v = FormSettings(dir.file("config.ini")).read();
    EXPECT_EQ(v.updServer, "upd.example");
    // UpdPort=abc is no number, so 10500 stays, while the valid ConfPort replaces its default.
    EXPECT_EQ(v.updPort, 10500);
    EXPECT_EQ(v.confPort, 20000);
    EXPECT_TRUE(v.autoSendConfig);
}

TEST(FormSettings, SaveWritesFourKeysMakingAPrivateFolderAndFailsQuietly)
{
    TempDir dir;
    FormSettingsValues v;
    v.language = "english";
    v.comPort = "COM7";
    v.configPath = "/tmp/a b.fcg";
    v.autoSendConfig = true;
    const std::string path = dir.file("VELMORA/VELMORA KMX232(485)/config.ini");
    // save creates both missing folders of the path; the expected key list shows these four keys,
    // in this order, are the only ones written under Settings.
    ASSERT_TRUE(FormSettings(path).save(v));
    const IniFile ini(path);
    EXPECT_EQ(
        ini.keys("Settings"),
        (std::vector<std::string>{"Language", "ComPort", "File_configuration", "AutoSendConfig"}));
    EXPECT_EQ(FormSettings(path).read().configPath, "/tmp/a b.fcg");
    EXPECT_TRUE(FormSettings(path).read().autoSendConfig);
    for (const char* folder : {"VELMORA", "VELMORA/VELMORA KMX232(485)"}) {
        struct stat st {
        };
        ASSERT_EQ(::stat(dir.file(folder).c_str(), &st), 0);
        // Each created folder must have mode 0700: read, write and search for the owner, and
        // nothing for group or others.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    // A file where the folder belongs: nothing can be written.
    writeFile(dir.file("taken"), "");
    // A plain file named taken stands where a folder is needed, so save returns false instead of
    // throwing.
    EXPECT_FALSE(FormSettings(dir.file("taken/config.ini")).save(v));
}

TEST(FormSettings, StoredPasswordsUseTheirLowSixteenBits)
{
    TempDir dir;
    const SecretStore store(dir.file("config.key"));
    auto protectedValue = store.protect("4321");
    ASSERT_TRUE(protectedValue);
    writeFile(dir.file("config.ini"), "[Passes]\r\n861234567890123=8057\r\n"
                                      "861234567890124=65536\r\n861234567890125=65537\r\n"
                                      "861234567890126=junk\r\n861234567890127=" +
                                          *protectedValue + "\r\n861234567890128=enc:AAAA\r\n");
    const FormSettings settings(dir.file("config.ini"));
    // Worked cases of the low sixteen bits: 65536 gives 0 and 65537 gives 1. Text that is no
    // number, an enc: value not made by this store and an IMEI absent from the file all give 0,
    // while the protected 4321 comes back as 4321.
    const std::pair<const char*, unsigned> cases[] = {
        {"861234567890123", 8057}, {"861234567890124", 0},    {"861234567890125", 1},
        {"861234567890126", 0},    {"861234567890127", 4321}, {"861234567890128", 0},
        {"000000000000000", 0}};
    for (auto [imei, expected] : cases)
        EXPECT_EQ(settings.storedPassword(imei), expected) << imei;
}

} // namespace
} // namespace kmx::test
