// Backups before a write: the files, their names, their order and the twenty kept.
#include <filesystem>
#include <gtest/gtest.h>

#include "common/tests/tempdir.h"
#include "configurator/config/backupstore.h"
#include "configurator/config/configfile.h"

namespace
{

using kmx::config::BackupStore;
using kmx::config::Block;
using kmx::test::TempDir;

constexpr std::uint32_t kMarch5 = 1520258829; // 2018-03-05 14:07:09

// Gives a Block with every byte set to value, so files can be told apart by their contents.
Block filled(std::uint8_t value)
{
    Block b{};
    b.fill(value);
    return b;
}

TEST(BackupStore, SavesBothBlocksAsAConfigurationFileNamedByImeiAndTime)
{
    TempDir dir;
    const BackupStore store(dir.file("Backups")); // made when missing
    // The arguments are the IMEI, the main block, the Modbus block and the time; the result is the
    // path written.
    const auto saved = store.save("356938035643809", filled(1), filled(2), kMarch5);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, dir.file("Backups/356938035643809_20180305-140709.fcg"));
    // 1046 bytes is a 16-byte header plus two sections of 3 + 512 bytes each.
    EXPECT_EQ(kmx::test::readFile(*saved),
              std::string(reinterpret_cast<const char*>(
                              kmx::config::encodeConfigFile(filled(1), filled(2)).data()),
                          1046));
    // The folder holds modem passwords: the user's alone.
    EXPECT_EQ(std::filesystem::status(dir.file("Backups")).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // Twice within a second: numbered, listed in the order made; other modems apart.
    const auto second = store.save("356938035643809", filled(3), filled(4), kMarch5);
    ASSERT_TRUE(second.ok());
    // A second save in the same second gets the "-2" suffix rather than overwriting the first
    // backup.
    EXPECT_EQ(*second, dir.file("Backups/356938035643809_20180305-140709-2.fcg"));
    // This IMEI is a prefix of the other one, and the listings must still keep the two apart.
    ASSERT_TRUE(store.save("35693803564380", filled(5), filled(6), kMarch5 + 1).ok());
    EXPECT_EQ(store.list("356938035643809"), (std::vector<std::string>{*saved, *second}));
    EXPECT_EQ(store.list("35693803564380").size(), 1u);
}

TEST(BackupStore, TheTwentyFirstBackupRemovesTheOldest)
{
    TempDir dir;
    const BackupStore store(dir.path());
    std::vector<std::string> made;
    // i / 3 puts three saves into each of seven seconds. The order therefore has to hold both
    // across suffixes within a second and across seconds.
    for (std::uint32_t i = 0; i < 21; ++i) {
        // Within one second and across them: the order is the order made.
        const auto saved =
            store.save("861234", filled(static_cast<std::uint8_t>(i)), filled(0), kMarch5 + i / 3);
        ASSERT_TRUE(saved.ok()) << saved.error();
        made.push_back(*saved);
    }
    const std::vector<std::string> kept = store.list("861234");
    ASSERT_EQ(kept.size(), 20u);
    EXPECT_EQ(kept, std::vector<std::string>(made.begin() + 1, made.end()));
    // The oldest backup must be deleted from disk, not only dropped from the list.
    EXPECT_FALSE(std::filesystem::exists(made.front()));
}

TEST(BackupStore, TheImeiFromTheModemNeverLeavesTheFolder)
{
    // Dots and slashes are dropped, an IMEI with nothing left becomes "unknown", and a longer one
    // is cut to 32 characters.
    EXPECT_EQ(kmx::config::backupName("../../etc/x"), "etcx");
    EXPECT_EQ(kmx::config::backupName(""), "unknown");
    EXPECT_EQ(kmx::config::backupName("/."), "unknown");
    EXPECT_EQ(kmx::config::backupName(std::string(40, '7')), std::string(32, '7'));

    TempDir dir;
    const BackupStore store(dir.file("Backups"));
    const auto saved = store.save("../x", filled(0), filled(0), kMarch5);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(std::filesystem::path(*saved).parent_path(), dir.file("Backups"));
}

TEST(BackupStore, AFolderThatCannotBeMadeFailsTheBackupSayingWhy)
{
    TempDir dir;
    // A regular file holds the folder's path, so the folder cannot be created.
    kmx::test::writeFile(dir.file("Backups"), "a file where the folder belongs");
    const BackupStore store(dir.file("Backups"));
    const auto saved = store.save("861234", filled(0), filled(0), kMarch5);
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().find("Backups"), std::string::npos) << saved.error();
    // With no folder, list gives an empty result rather than an error.
    EXPECT_TRUE(store.list("861234").empty());
}

} // namespace
