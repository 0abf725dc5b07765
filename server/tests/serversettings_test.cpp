#include <filesystem>
#include <gtest/gtest.h>

#include "common/inifile.h"
#include "common/secrets.h"
#include "common/tests/tempdir.h"
#include "server/service/serversettings.h"

using namespace kmx;

TEST(ServerSettings, DefaultsWithoutAFile)
{
    test::TempDir dir;
    IniFile ini(dir.file("s.ini"));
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
    EXPECT_EQ(s.password, "012345678");
    EXPECT_EQ(s.tcpBind, "0.0.0.0");
    EXPECT_EQ(s.logDays, 0) << "0 keeps every log";

    ini.writeString("Config", "disppass", secrets.protect("секрет").value());
    ini.writeString("Config", "displogin", "Пётр12");
    s = ServerSettings::load(ini.load().value(), secrets);
    EXPECT_EQ(s.password, "секрет");
    EXPECT_EQ(s.login, "Пётр1") << "five characters of the 8-bit code page";

    ini.writeString("Config", "disppass", "enc:AAAA");
    s = ServerSettings::load(ini.load().value(), secrets);
    EXPECT_FALSE(s.passwordUsable);
    EXPECT_TRUE(s.password.empty());
    EXPECT_NE(s.passwordError.find("damaged"), std::string::npos) << s.passwordError;

    ini.writeString("Config", "logdays", "-3");
    EXPECT_EQ(ServerSettings::load(ini.load().value(), secrets).logDays, 90);
}
