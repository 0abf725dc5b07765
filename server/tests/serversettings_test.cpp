/*
 * Tests how server settings are read from the INI file and how the settings cache decides when to
 * read the file again. ServerSettings::load takes the parsed file and a SecretStore whose key
 * lives in the temporary folder, so a protected password can be written and read back. Values that
 * are missing, not numeric, out of range or negative fall back to defaults, and texts that are too
 * long are cut. The cache test sets the file's timestamps by hand with utimensat, so that a change
 * of size, inode or time, and a recent write, can each be told apart by the cache's read counter.
 */
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include "common/inifile.h"
#include "common/secrets.h"
#include "common/tests/tempdir.h"
#include "server/service/serversettings.h"
#include "server/service/settingscache.h"

using namespace kmx;

TEST(ServerSettings, DefaultsWithoutAFile)
{
    test::TempDir dir;
    IniFile ini(dir.file("s.ini"));
    // The file does not exist, so every value checked below is the default that the loader
    // supplies.
    const auto s = ServerSettings::load(ini.load().value(), SecretStore(dir.file("k")));
    EXPECT_EQ(s.modemPort, 10300);
    EXPECT_EQ(s.dispatcherPort, 10301);
    EXPECT_EQ(s.tcpMin, 30000);
    EXPECT_EQ(s.tcpMax, 30100);
    EXPECT_EQ(s.startComPort, 100);
    EXPECT_EQ(s.login, "admin");
    EXPECT_EQ(s.password, "pelun");
    EXPECT_TRUE(s.passwordUsable);
    EXPECT_EQ(s.tcpBind, "127.0.0.1");
    EXPECT_EQ(s.logDays, 90);
    EXPECT_FALSE(std::filesystem::exists(dir.file("s.ini"))) << "reading never creates the file";
}

TEST(ServerSettings, ReadsKeysCutsTextsAndTakesBothPasswordForms)
{
    test::TempDir dir;
    // The lines end in CRLF. dispport is not a number, tcpmin 70000 is above the 16-bit maximum of
    // 65535, and displogin and disppass are longer than the loader keeps.
    test::writeFile(dir.file("s.ini"),
                    "[Config]\r\nmodemsport=4000\r\ndispport=x\r\ntcpmin=70000\r\n"
                    "displogin=administrator\r\ndisppass=0123456789abc\r\n"
                    "tcpbind=0.0.0.0\r\nlogdays=0\r\n");
    IniFile ini(dir.file("s.ini"));
    SecretStore secrets(dir.file("k"));
    auto s = ServerSettings::load(ini.load().value(), secrets);
    EXPECT_EQ(s.modemPort, 4000);
    EXPECT_EQ(s.dispatcherPort, 10301) << "not a number";
    EXPECT_EQ(s.tcpMin, 30000) << "does not fit 16 bits";
    EXPECT_EQ(s.login, "admin");
    // The thirteen characters given are cut to the first nine.
    EXPECT_EQ(s.password, "012345678");
    EXPECT_EQ(s.tcpBind, "0.0.0.0");
    EXPECT_EQ(s.logDays, 0) << "0 keeps every log";

    // A password stored in the form that protect returns is opened again by load through the same
    // store.
    ini.writeString("Config", "disppass", secrets.protect("секрет").value());
    // The login is cut by characters of the 8-bit code page, so these six characters become five.
    ini.writeString("Config", "displogin", "Пётр12");
    s = ServerSettings::load(ini.load().value(), secrets);
    EXPECT_EQ(s.password, "секрет");
    EXPECT_EQ(s.login, "Пётр1") << "five characters of the 8-bit code page";

    // The test expects a value carrying the enc: prefix that the store cannot open to leave the
    // password empty and unusable, with an error mentioning damage.
    ini.writeString("Config", "disppass", "enc:AAAA");
    s = ServerSettings::load(ini.load().value(), secrets);
    EXPECT_FALSE(s.passwordUsable);
    EXPECT_TRUE(s.password.empty());
    EXPECT_NE(s.passwordError.find("damaged"), std::string::npos) << s.passwordError;

    // A negative day count falls back to the default of 90, unlike 0, which is kept.
    ini.writeString("Config", "logdays", "-3");
    EXPECT_EQ(ServerSettings::load(ini.load().value(), secrets).logDays, 90);
}

namespace
{

// Sets the file's modification time `secondsAgo` seconds into the past.
void ageFile(const std::string& path, int secondsAgo)
{
    // Index 0 is the access time and index 1 the modification time. Both are set to the same
    // instant, measured back from the real-time clock.
    timespec times[2] = {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    // Flags 0 make utimensat follow a symlink rather than change the link itself.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

} // namespace

TEST(SettingsCache, ReadsTheFileAgainOnlyWhenItChanged)
{
    test::TempDir dir;
    const std::string path = dir.file("s.ini");
    test::writeFile(path, "[Config]\r\n[Modem1]\r\nimei=1\r\n");
    // An hour's age makes the stamp old enough that later calls need not read the file again.
    ageFile(path, 3600);
    IniFile ini(path);
    SettingsCache cache(ini);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(cache.current().readString("Modem1", "imei"), "1");
    EXPECT_EQ(cache.reads(), 1) << "an unchanged file is read once";

    // Another writer: the same size in place, then a new file (a new inode) of the same
    // size and time, then a longer one; each is seen at once.
    {
        // Opening with ios::in as well keeps the contents instead of truncating them. The same
        // number of bytes is overwritten in place, so the size does not change.
        std::ofstream out(path, std::ios::binary | std::ios::in);
        out << "[Config]\r\n[Modem1]\r\nimei=2\r\n";
    }
    // After this, only the time differs from the cached stamp: 3500 seconds ago instead of 3600.
    ageFile(path, 3500);
    EXPECT_EQ(cache.current().readString("Modem1", "imei"), "2");
    test::writeFile(path + ".new", "[Config]\r\n[Modem1]\r\nimei=3\r\n");
    // The new file has the same size and time as the current one, so after the rename only the
    // inode differs.
    ageFile(path + ".new", 3500);
    std::filesystem::rename(path + ".new", path);
    EXPECT_EQ(cache.current().readString("Modem1", "imei"), "3");
    ASSERT_TRUE(ini.writeString("Modem2", "imei", "4"));
    // Config, Modem1 and the new Modem2 make three sections.
    EXPECT_EQ(cache.current().sections().size(), 3u);
    const int reads = cache.reads();

    // A file changed within the last seconds may change again unseen by its stamp: it
    // is read each time until it has aged.
    cache.current();
    EXPECT_EQ(cache.reads(), reads + 1);
    // Moving the time to 3400 seconds ago is itself a change, so the next call reads the file
    // once. The call after it finds the aged, unchanged file and reads nothing, which gives reads
    // + 2.
    ageFile(path, 3400);
    cache.current();
    cache.current();
    EXPECT_EQ(cache.reads(), reads + 2);

    // Gone: the defaults.
    std::filesystem::remove(path);
    EXPECT_TRUE(cache.current().sections().empty());
}
