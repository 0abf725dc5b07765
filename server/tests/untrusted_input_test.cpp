// The service against what a careless or hostile peer sends and against damaged files in
// its home folder, on loopback and real files.
#include <QTcpSocket>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/codepage.h"
#include "common/dailylog.h"
#include "common/dispatcher_records.h"
#include "common/inifile.h"
#include "common/paths.h"
#include "server/packet/modempacket.h"
#include "servertestkit.h"

using namespace kmx;
using namespace kmx::test;

namespace
{

// Only the IMEI varies between the tests' identifications; kind and halfPeriod are the same fixed
// values every time.
IdentifyRecord identity(const std::string& imei)
{
    IdentifyRecord r;
    r.imei = imei;
    r.kind = 10;
    r.halfPeriod = 30;
    return r;
}

std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // The next search starts one character after the last match, so overlapping occurrences are
    // counted too.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Every byte of the log files below 0x20 other than a line's CR LF, or DEL.
bool logHasRawControls(const std::string& folder)
{
    // A CR counts as a line end only when an LF follows it, and an LF only when a CR precedes it.
    // A lone CR or LF therefore counts as a raw control character.
    for (const auto& f : std::filesystem::directory_iterator(folder)) {
        const std::string text = readFile(f.path().string());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            const bool lineEnd = (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ||
                                 (c == '\n' && i > 0 && text[i - 1] == '\r');
            if ((c < 0x20 && !lineEnd) || c == 0x7F)
                return true;
        }
    }
    return false;
}

QByteArray q(const Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// Collects one 12-byte reply, reading only the bytes still missing so that the start of a
// following reply is not consumed. Byte 11 is the status. If 12 bytes never arrive, 0xEE is
// returned, which matches neither status the tests expect.
std::uint8_t statusOf(QTcpSocket& s)
{
    QByteArray got;
    waitUntil([&] {
        got += s.read(12 - got.size());
        return got.size() == 12;
    });
    return got.size() == 12 ? static_cast<std::uint8_t>(got[11]) : 0xEE;
}

} // namespace

TEST(SettingsFile, OneThatExistsButCannotBeReadStopsTheStartAndIsNeverWritten)
{
    ensureApp();
    const std::string modemSection = "[Modem861]\r\nimei=861\r\ntcpport=30001\r\n";
    // Two ways a settings file can exist and still fail to read: a NUL byte appended to otherwise
    // valid contents, or a folder in the file's place. The `what` text must appear in the start
    // error.
    const struct {
        const char* what;
        std::string contents; // empty: a folder in the file's place
    } cases[] = {
        {"zero byte", "[Config]\r\nmodemsport=1\r\n" + modemSection + std::string(1, '\0')},
        {"not a regular file", ""},
    };
    for (const auto& c : cases) {
        TempDir home, comDir;
        const std::string path = home.file(TServerKMX::kSettingsFileName);
        if (c.contents.empty())
            std::filesystem::create_directory(path);
        else
            writeFile(path, c.contents);
        TServerKMX service(QString::fromStdString(home.path()),
                           QString::fromStdString(comDir.path()));
        const auto started = service.ServiceStart();
        EXPECT_FALSE(started) << c.what;
        // A failed read must not fall back to defaults: no modem port is opened, not even the
        // default one.
        EXPECT_FALSE(service.modemPortActive()) << "not on the default port";
        EXPECT_NE(started.error().find(path), std::string::npos) << started.error();
        EXPECT_NE(started.error().find(c.what), std::string::npos) << started.error();
        const std::string log = readLog(home.file("Log"));
        EXPECT_NE(log.find("Ошибка чтения ini файла, служба не запущена: " + path),
                  std::string::npos)
            << log;
        // The service-start message (Запуск службы) must never be logged, because the start
        // stopped before it.
        EXPECT_EQ(log.find("Запуск службы"), std::string::npos);
        // The damaged file stays byte for byte as it was; there is nothing to compare for the
        // folder case.
        if (!c.contents.empty())
            EXPECT_EQ(readFile(path), c.contents);
    }
}

TEST(SettingsFile, OneDamagedWhileRunningIsNotWrittenOverByAnIdentification)
{
    ServiceUnderTest s("[Modem861]\r\nimei=861\r\ntcpport=30001\r\n");
    // The file is damaged after the service has started. An identification of the new IMEI 862
    // would need a section written, so the service must log a write error rather than replace the
    // file.
    const std::string damaged = readFile(s.iniPath()) + std::string("\0", 1);
    writeFile(s.iniPath(), damaged);
    auto m = connectModem(s, identity("862"));
    ASSERT_TRUE(s.waitLog("127.0.0.1 : 862 : Ошибка записи ini файла: " + s.iniPath()));
    EXPECT_EQ(readFile(s.iniPath()), damaged);
}

TEST(ModemIdentification, AnImeiThatCannotNameASectionIsRefusedOncePerRun)
{
    ServiceUnderTest s;
    FieldModem m(identity("x"));
    m.connectTo("127.0.0.1", s.modemPort);
    ASSERT_TRUE(waitUntil([&] { return m.isConnected(); }));
    // These IMEIs cannot name a section: one has a bracket, one a CR LF followed by a section
    // header, one a leading space, one a trailing space, and one terminal escapes plus BEL.
    const std::string bad[] = {"86]1", "86\r\n[Config]", " 861", "861 ", "86\x1b[2J\x07"};
    for (const auto& imei : bad) {
        m.setIdentity(identity(imei));
        for (int i = 0; i < 20; ++i)
            m.sendIdentify();
    }
    m.setIdentity(identity("861111111111111"));
    m.sendIdentify();
    ASSERT_TRUE(s.waitLog("861111111111111 : Заголовок"));
    const std::string log = s.log();
    // Each of the five bad IMEIs is sent 20 times. Each one produces one full line, then one
    // summary line counting the other 19 (20 - 1).
    EXPECT_EQ(countOf(log, " : Недопустимый IMEI, заголовок отклонён\r\n"), 5u) << log;
    EXPECT_EQ(countOf(log, " : Недопустимый IMEI, заголовок отклонён (повторов: 19)"), 5u) << log;
    EXPECT_NE(log.find("127.0.0.1 : 86??[Config] : Недопустимый IMEI"), std::string::npos) << log;
    EXPECT_FALSE(logHasRawControls(s.home.file("Log")));
    // Only the valid IMEI gained a section; the injected "[Config]" created nothing.
    EXPECT_EQ(IniFile(s.iniPath()).sections(),
              (std::vector<std::string>{"Config", "Modem861111111111111"}));
}

TEST(ModemIdentification, OneConnectionChangesItsImeiAtMostThreeTimesAMinute)
{
    ServiceUnderTest s;
    FieldModem m(identity("870000000000000"));
    m.connectTo("127.0.0.1", s.modemPort);
    ASSERT_TRUE(waitUntil([&] { return m.isConnected(); }));
    for (int i = 0; i < 12; ++i) {
        // i=0 repeats the starting IMEI, and i=1..3 are the three changes allowed. i=4..11 are
        // eight refusals, where i=10 and i=11 end in "x". The expected counts show those two are
        // refused for the rate like the others: one logged line plus a summary of 7 repeats.
        m.setIdentity(identity("87000000000000" + std::to_string(i % 10) + (i < 10 ? "" : "x")));
        m.sendIdentify();
    }
    m.setIdentity(identity("870000000000003"));
    // Re-identifying with the IMEI the connection already holds is not a change, so it is
    // accepted. This gives 003 its second header line.
    m.sendIdentify(); // the IMEI it holds: taken
    ASSERT_TRUE(waitUntil([&] { return countOf(s.log(), "870000000000003 : Заголовок") == 2; }));
    EXPECT_EQ(IniFile(s.iniPath()).sections(),
              (std::vector<std::string>{"Config", "Modem870000000000000", "Modem870000000000001",
                                        "Modem870000000000002", "Modem870000000000003"}));
    m.disconnectFromServer();
    // The repeat summary is expected only after the disconnect line, so the log is counted after
    // waiting for that line.
    ASSERT_TRUE(s.waitLog("127.0.0.1 : объект отключен!"));
    const std::string log = s.log();
    EXPECT_EQ(countOf(log, "Слишком частая смена IMEI"), 2u) << log;
    EXPECT_NE(log.find("127.0.0.1 : Слишком частая смена IMEI, заголовок отклонён (повторов: 7)"),
              std::string::npos)
        << log;
}

TEST(ModemIdentification, DataFromAConnectionThatNeverIdentifiedIsOneLineAndACount)
{
    ServiceUnderTest s;
    FieldModem m(identity("880000000000001"));
    m.connectTo("127.0.0.1", s.modemPort);
    ASSERT_TRUE(waitUntil([&] { return m.isConnected(); }));
    const Bytes empty = ModemPacket::encode(PacketData, {});
    QByteArray flood;
    for (int i = 0; i < 300; ++i)
        flood += q(empty);
    m.sendRaw(flood);
    m.sendIdentify();
    m.sendData("x");
    m.sendData("x");
    ASSERT_TRUE(waitUntil([&] { return countOf(s.log(), "880000000000001 : Данные") == 2; }));
    const std::string log = s.log();
    EXPECT_EQ(countOf(log, "127.0.0.1 :  : Данные"), 2u) << log;
    EXPECT_NE(log.find("127.0.0.1 :  : Данные (повторов: 299)"), std::string::npos) << log;
}

TEST(ModemIdentification, ControlCharactersOfOtherFieldsReachTheSettingsFileAsQuestionMarks)
{
    ServiceUnderTest s;
    IdentifyRecord r = identity("890000000000001");
    // ESC and BEL in the name, and CR LF in number1, must each become one '?' in the file. The
    // Cyrillic letters are kept as they are.
    r.name = "Ко\x1b]0;x\x07";
    r.number1 = "+7\r\n[Config]";
    auto m = connectModem(s, r);
    ASSERT_TRUE(s.waitLog("890000000000001 : Обновлена информация в ini файле"));
    IniFile ini(s.iniPath());
    EXPECT_EQ(ini.readString("Modem890000000000001", "name"), "Ко?]0;x?");
    EXPECT_EQ(ini.readString("Modem890000000000001", "number1"), "+7??[Config]");
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Config", "Modem890000000000001"}));
}

TEST(DispatcherOnTheService, ADamagedKeyFileFailsSetServerParamsOpenlyAndKeepsTheOldPassword)
{
    ServiceUnderTest s;
    QTcpSocket disp;
    disp.connectToHost(QHostAddress::LocalHost, s.dispatcherPort);
    ASSERT_TRUE(disp.waitForConnected(10000));
    AuthenticateRequest login;
    login.credentials = {"admin", "pelun"};
    disp.write(q(login.encode(7)));
    ASSERT_EQ(statusOf(disp), 1);

    const std::string key = s.home.file(TServerKMX::kKeyFileName);
    // The key file gets mode 0600, so its 5-byte content is the only thing wrong with it, not its
    // permissions.
    writeFile(key, "short");
    ::chmod(key.c_str(), 0600);
    const std::string before = readFile(s.iniPath());
    ServerParamsRecord set;
    set.header = DispatcherHeader(DispatcherSide::Dispatcher, DispatcherCommand::SetServerParams);
    set.modemPort = s.modemPort;
    set.dispatcherPort = s.dispatcherPort;
    set.credentials = {"admin", "newpw"};
    disp.write(q(set.encode(9)));
    // Status 0 refuses the change, and the settings file stays unchanged.
    EXPECT_EQ(statusOf(disp), 0);
    EXPECT_TRUE(s.waitLog("disp: set server params: параметры не записаны: key file " + key));
    EXPECT_EQ(readFile(s.iniPath()), before);

    // Still logged in, still the old password.
    disp.write(
        q(DispatcherWordMessage{{DispatcherSide::Dispatcher, DispatcherCommand::GetModemCount}, 0}
              .encode()));
    // A reply of at least 14 bytes to GetModemCount shows the session is still logged in. The
    // password in the settings also stays the old one.
    EXPECT_TRUE(waitUntil([&] { return disp.bytesAvailable() >= 14; }));
    EXPECT_EQ(s.service->settings().password, "pelun");

    // A stored password that does not open: the start says why no login will pass.
    IniFile(s.iniPath()).writeString("Config", "disppass", "enc:AAAA");
    EXPECT_TRUE(s.service->ServiceStart());
    EXPECT_TRUE(s.logHas("Пароль диспетчера не открывается (disppass: protected value is "
                         "damaged); вход диспетчера невозможен"));
}

TEST(HomeFolder, WhatTheServiceCreatesIsForItsUserOnly)
{
    ServiceUnderTest s;
    // The ini file is removed so that the service recreates it, which means its mode is the one
    // the service sets.
    std::filesystem::remove(s.iniPath()); // made anew by the first identification
    auto m = connectModem(s, identity("891000000000001"));
    ASSERT_TRUE(s.waitLog("891000000000001 : Обновлена информация в ini файле"));
    const std::string home = s.home.file("new/home");
    // Creates both "new" and "new/home" with 0700. The intermediate folder is checked too.
    ASSERT_TRUE(makeFolders(home, 0700));
    const std::pair<std::string, unsigned> cases[] = {
        {s.iniPath(), 0600},
        {s.home.file("Log"), 0700},
        {s.home.file("Log/") + DailyLog::fileName(localTimeNow()), 0640},
        {s.home.file("new"), 0700},
        {home, 0700},
    };
    for (const auto& [path, mode] : cases) {
        struct stat st {
        };
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        // Only the permission bits are compared: ini 0600, the Log folder 0700, the day's log
        // 0640.
        EXPECT_EQ(st.st_mode & 0777, mode) << path;
    }
}
