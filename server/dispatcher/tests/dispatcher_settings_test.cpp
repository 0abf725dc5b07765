// The settings-file side of the dispatcher commands, on real files in a temporary folder.
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "common/tests/tempdir.h"
#include "server/dispatcher/dispatcher_settings.h"

using namespace kmx;
using kmx::test::readFile;
using kmx::test::TempDir;
using kmx::test::writeFile;

namespace
{

// Each test gets a fresh temporary folder holding both the settings file and the key file, so
// counting the folder's entries shows what a write left behind.
class DispatcherSettingsTest : public ::testing::Test
{
protected:
    TempDir dir;
    IniFile ini{dir.file("Server_Velmora_KMX_232(485).ini")};
    SecretStore secrets{dir.file("key")};
    // The settings file as it stands, read once.
    IniDocument now() const { return ini.load().value(); }
};

TEST_F(DispatcherSettingsTest, ModemSectionsInFileOrderWithoutConfig)
{
    // The Config section sits between modem sections and must be skipped without disturbing their
    // order; Modem333 has no imei and a comport value that is not a number.
    writeFile(ini.path(), "[Modem111]\r\nimei=111\r\nname=\xCD\xE0\xF1\xEE\xF1\r\nserial=12\r\n"
                          "[Config]\r\nmodemsport=10300\r\n"
                          "[Modem222]\r\nimei=222\r\ntype=KMX 232(485)\r\nfw=03.0007.0000\r\n"
                          "number1=+7900\r\nnumber2=+7901\r\ntcpport=30000\r\ncomport=5\r\n"
                          "tomodem=111\r\n"
                          "[Modem333]\r\ncomport=x\r\n");
    auto sections = readDispatcherModemSections(now());
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].imei, "111");
    // The name's raw bytes must come back as this text, not as the bytes themselves.
    EXPECT_EQ(sections[0].name, "Насос");
    EXPECT_EQ(sections[0].serial, 12);
    EXPECT_EQ(sections[0].comPort, 0); // missing: 0 in the listing
    EXPECT_EQ(sections[1].imei, "222");
    EXPECT_EQ(sections[1].type, "KMX 232(485)");
    EXPECT_EQ(sections[1].firmware, "03.0007.0000");
    EXPECT_EQ(sections[1].number1, "+7900");
    EXPECT_EQ(sections[1].number2, "+7901");
    EXPECT_EQ(sections[1].tcpPort, 30000);
    EXPECT_EQ(sections[1].comPort, 5);
    EXPECT_EQ(sections[1].toModem, "111");
    // A section without an imei is still listed, with an empty IMEI, and a comport that is not a
    // number reads as 0.
    EXPECT_EQ(sections[2].imei, "");
    EXPECT_EQ(sections[2].comPort, 0);

    // One request reads the names, then only the section it asks for.
    EXPECT_EQ(dispatcherModemSectionNames(now()),
              (std::vector<std::string>{"Modem111", "Modem222", "Modem333"}));
    // Reading one section by name must give the same values as the full listing gives for it.
    const DispatcherModemSection one = readDispatcherModemSection(now(), "Modem222");
    EXPECT_EQ(one.imei, "222");
    EXPECT_EQ(one.tcpPort, 30000);
    EXPECT_EQ(one.toModem, "111");

    // A settings file that does not exist loads as an empty document rather than an error, and
    // loading it must not create the file.
    EXPECT_TRUE(readDispatcherModemSections(IniFile(dir.file("none.ini")).load().value()).empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.ini")));
}

TEST_F(DispatcherSettingsTest, BridgeKeysGoOnlyIntoAnExistingSectionInOrder)
{
    writeFile(ini.path(), "[Modem111]\r\nimei=111\r\n[Config]\r\ndispport=1\r\n");
    // The three keys are appended at the end of the existing Modem111 section, before [Config], in
    // the order comport, tcpport, tomodem, with the file's CRLF line ends.
    EXPECT_TRUE(writeDispatcherBridgeKeys(ini, "111", 7, 30001, "222"));
    EXPECT_EQ(readFile(ini.path()), "[Modem111]\r\nimei=111\r\ncomport=7\r\ntcpport=30001\r\n"
                                    "tomodem=222\r\n[Config]\r\ndispport=1\r\n");
    const std::string before = readFile(ini.path());
    // An IMEI with no matching section fails and leaves the file byte for byte as it was, so no
    // new section is made for it.
    EXPECT_FALSE(writeDispatcherBridgeKeys(ini, "999", 1, 2, ""));
    EXPECT_EQ(readFile(ini.path()), before);

    // A value may not break the file's lines.
    EXPECT_TRUE(writeDispatcherBridgeKeys(ini, "111", 0, 0, "1\r\n[Config]"));
    // The toModem value holding CR LF and a section header was accepted, yet the file still has
    // exactly its two sections.
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Modem111", "Config"}));
}

TEST_F(DispatcherSettingsTest, CredentialsDefaultsCutsAndBothStoredForms)
{
    // With no settings file at all, both values fall back to their defaults.
    auto c = readDispatcherCredentials(now(), secrets);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->login, "admin");
    EXPECT_EQ(c->password, "pelun");

    // Values that are too long are cut rather than refused: "operator" becomes "opera" (five
    // characters) and "0123456789AB" becomes "012345678" (nine characters).
    writeFile(ini.path(), "[Config]\r\ndisplogin=operator\r\ndisppass=0123456789AB\r\n");
    c = readDispatcherCredentials(now(), secrets);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->login, "opera");
    EXPECT_EQ(c->password, "012345678");

    // A value made by protect() is stored as it is and read back through the key file as the
    // original text, non-ASCII characters included.
    auto stored = secrets.protect("тайна");
    ASSERT_TRUE(stored.ok());
    ASSERT_TRUE(ini.writeString("Config", "disppass", *stored));
    c = readDispatcherCredentials(now(), secrets);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->password, "тайна");

    // A value in the protected form that cannot be unprotected makes the whole read fail instead
    // of being used as a plain password.
    ASSERT_TRUE(ini.writeString("Config", "disppass", "enc:broken"));
    EXPECT_FALSE(readDispatcherCredentials(now(), secrets).ok());
}

TEST_F(DispatcherSettingsTest, ServerSettingsAreWrittenInOrderWithThePasswordProtected)
{
    writeFile(ini.path(), "[Modem111]\r\nimei=111\r\n");
    // Fields in struct order: modem port 10400, dispatcher port 10401, TCP range 31000 to 31010,
    // start COM port 7, then login and password.
    DispatcherServerSettings s{10400, 10401, 31000, 31010, 7, {"oper", "secret9"}};
    const auto written = writeDispatcherServerSettings(ini, secrets, s);
    ASSERT_TRUE(written) << written.error();

    const std::string text = readFile(ini.path());
    // The plain password must appear nowhere in the file, only its protected form.
    EXPECT_EQ(text.find("secret9"), std::string::npos);
    // A new Config section is added after the existing one, with keys in a fixed order that
    // differs from the struct's: startcomport comes third. Only the prefix of the protected
    // password is checked.
    const std::string expectedStart = "[Modem111]\r\nimei=111\r\n[Config]\r\nmodemsport=10400\r\n"
                                      "dispport=10401\r\nstartcomport=7\r\ntcpmin=31000\r\n"
                                      "tcpmax=31010\r\ndisplogin=oper\r\ndisppass=enc:";
    EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
    const std::string stored = ini.readString("Config", "disppass");
    EXPECT_TRUE(SecretStore::isProtected(stored));
    EXPECT_EQ(*secrets.unprotect(stored), "secret9");
    auto c = readDispatcherCredentials(now(), secrets);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->login, "oper");
    EXPECT_EQ(c->password, "secret9");
    // Exactly two entries: the write leaves no temporary file beside the settings file, and
    // protecting the password created the key file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator{}),
              2)
        << "only the settings file and the key file";
}

TEST_F(DispatcherSettingsTest, AFailedWriteLeavesTheFileAsItWas)
{
    writeFile(ini.path(), "[Modem111]\r\nimei=111\r\n");
    const std::string before = readFile(ini.path());
    DispatcherServerSettings s{1, 2, 3, 4, 5, {"a", "b"}};
    ASSERT_TRUE(
        secrets.protect("x").ok()); // the key file exists: only the settings file is written
    {
        // The new contents cannot be written whole: the process may write no file beyond
        // a few bytes (a full disk, as root sees it too).
        rlimit old{};
        // The old limit is saved so that both the limit and the signal handler can be put back
        // before any EXPECT runs.
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which would end the test process by default;
        // ignored, it makes the write fail with an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 8;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // Both kinds of write go through the same path and both must report the failure.
        const bool server = writeDispatcherServerSettings(ini, secrets, s).ok();
        const bool bridge = writeDispatcherBridgeKeys(ini, "111", 1, 2, "3").ok();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(server);
        EXPECT_FALSE(bridge);
    }
    // Neither failed write may truncate or partly overwrite the settings file.
    EXPECT_EQ(readFile(ini.path()), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator{}),
              2)
        << "the settings file and the key file, no temporary file";
}

} // namespace
