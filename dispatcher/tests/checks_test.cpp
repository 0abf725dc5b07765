// The checks on typed values, the pair tool's texts, the forwarding list and the
// settings file.
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/inifile.h"
#include "common/tests/tempdir.h"
#include "dispatcher/session/consolesettings.h"
#include "dispatcher/session/entrychecks.h"
#include "dispatcher/session/modemtable.h"
#include "dispatcher/session/pairtexts.h"

using namespace kmx;
using namespace kmx::disp;

TEST(ModemPanelCheck, RangeZeroEmptyAndFieldLimits)
{
    const QString range = "Значение порта должно быть в диапазоне 30000-30100";
    // The limits are passed as text; the last two cases show that field limits (TCP 0-65535, COM
    // 0-32767) are checked apart from the range given by min and max.
    const struct {
        QString tcp, com, min, max;
        QString failure; // empty: passes
        quint16 tcpOut, comOut;
    } cases[] = {
        {"30100", "7", "30000", "30100", "", 30100, 7},
        {"30000", "", "30000", "30100", "", 30000, 0},
        {"30101", "7", "30000", "30100", range, 0, 0},
        {"29999", "7", "30000", "30100", range, 0, 0},
        {"0", "", "", "", "", 0, 0}, // "0" skips the range check, empty limits unread
        {"", "", "x", "y", "", 0, 0},
        {"30050", "", "", "30100", "'' is not a valid integer value", 0, 0},
        {"1x", "", "30000", "30100", "'1x' is not a valid integer value", 0, 0},
        {"70000", "", "0", "99999", "Значение поля \"TCP порт\" должно быть в диапазоне 0-65535", 0,
         0},
        {"0", "40000", "", "", "Значение поля \"COM порт\" должно быть в диапазоне 0-32767", 0, 0},
    };
    for (const auto& c : cases) {
        ModemPanelFields f{c.tcp, c.com, {}};
        // Both outputs start at 1, so a pass that writes 0 is seen and does not pass by accident.
        quint16 tcp = 1, com = 1;
        const CheckResult r = checkModemPanel(f, c.min, c.max, tcp, com);
        SCOPED_TRACE(c.tcp.toStdString() + " " + c.com.toStdString());
        // An empty expected text means the check must pass (r holds no failure).
        EXPECT_EQ(r ? r->text : QString(), c.failure);
        if (!r) {
            EXPECT_EQ(tcp, c.tcpOut);
            EXPECT_EQ(com, c.comOut);
            // After a pass both fields are expected to be non-empty, even in cases that gave empty
            // text, so the check is expected to fill an empty field in f.
            EXPECT_FALSE(f.tcpPort.isEmpty());
            EXPECT_FALSE(f.comPort.isEmpty());
        }
    }
}

TEST(ServerPageCheck, MessagesInOrderAndValues)
{
    // The fields in order are modem port, dispatcher port, range start, range end, start COM port,
    // login, password and its repetition; this set must pass and fill out.
    const ServerPageFields good{"10300", "10301", "30000", "30100", "100", "admin", "pass", "pass"};
    ServerParamsRecord out;
    ASSERT_FALSE(checkServerPage(good, out));
    EXPECT_EQ(out.modemPort, 10300);
    EXPECT_EQ(out.dispatcherPort, 10301);
    EXPECT_EQ(out.startComPort, 100);
    EXPECT_EQ(out.credentials.login, "admin");
    EXPECT_EQ(out.credentials.password, "pass");

    // Each case changes one copy of the good fields, so every failure below comes from that one
    // change alone.
    auto with = [&](auto change) {
        ServerPageFields f = good;
        change(f);
        const CheckResult r = checkServerPage(f, out);
        return r ? r->text : QString();
    };
    // The range 10000-30100 holds both 10300 and 10301, and a range of one port equal to either of
    // them also overlaps; 10302 alone does not overlap and passes.
    const QString overlap =
        "Диапазон назначаемых портов не должен включать порт модемов и порт диспетчера";
    const struct {
        std::function<void(ServerPageFields&)> change;
        QString failure;
    } cases[] = {
        {[](auto& f) { f.startComPort.clear(); }, "Проверьте правильность заполнения полей"},
        {[](auto& f) { f.dispatcherPort = "10300"; },
         "Порт модемов и диспетчера не может быть одним!"},
        // Ports are numbers: a leading zero names the same port.
        {[](auto& f) { f.modemPort = "010301"; }, "Порт модемов и диспетчера не может быть одним!"},
        {[](auto& f) { f.dispatcherPort = "0"; },
         "Значение поля \"Порт диспетчера\" должно быть в диапазоне 1-65535"},
        {[](auto& f) { f.tcpMin = "0"; },
         "Значение поля \"Диапазон назначаемых портов\" должно быть в диапазоне 1-65535"},
        {[](auto& f) { f.tcpMax = "65536"; },
         "Значение поля \"Диапазон назначаемых портов\" должно быть в диапазоне 0-65535"},
        {[](auto& f) { f.dispatcherPort = "99999"; },
         "Значение поля \"Порт диспетчера\" должно быть в диапазоне 0-65535"},
        {[](auto& f) { f.modemPort = "1 0"; }, "'1 0' is not a valid integer value"},
        {[](auto& f) { f.tcpMin = "30101"; },
         "Начало диапазона назначаемых портов больше его конца"},
        {[](auto& f) { f.tcpMin = f.tcpMax = "10300"; }, overlap},
        {[](auto& f) { f.tcpMin = "10000"; }, overlap},
        {[](auto& f) {
             // The end is set before the start, so at no point is the range reversed, and the
             // check must report the overlap and not the order.
             f.tcpMax = "10301";
             f.tcpMin = "10301";
         },
         overlap},
        {[](auto& f) { f.tcpMin = f.tcpMax = "10302"; }, ""},
        {[](auto& f) { f.password = "new"; }, "Подтвердите ввод пароля"},
        {[](auto& f) { f.password = f.passwordAgain = ""; },
         "Пароль диспетчера не может быть пустым"},
        {[](auto& f) { f.login = "оператор"; },
         "Значение поля \"Логин диспетчера\" длиннее 5 символов"},
        {[](auto& f) { f.password = f.passwordAgain = "0123456789"; },
         "Значение поля \"Пароль диспетчера\" длиннее 9 символов"},
        {[](auto& f) { f.login = "adm中n"; },
         "Значение поля \"Логин диспетчера\" содержит знак, которого нет в кодировке "
         "Windows-1251"},
        {[](auto& f) { f.password = f.passwordAgain = "пароль✓"; },
         "Значение поля \"Пароль диспетчера\" содержит знак, которого нет в кодировке "
         "Windows-1251"},
        {[](auto& f) { f.login = "опера"; }, ""},
    };
    // The failing text is printed with each mismatch, so the failing case can be found in the
    // output.
    for (const auto& c : cases)
        EXPECT_EQ(with(c.change), c.failure) << c.failure.toStdString();
}

// The fields are address, port, login and password; the login may have up to 5 characters and the
// password up to 9, both in Windows-1251.
TEST(LoginCheck, FilledAndWithinTheFieldsOfTheRequest)
{
    const struct {
        LoginFields f;
        QString failure;
    } cases[] = {
        {{"h", "1", "admin", "pelun"}, ""},
        {{"h", "1", "", "pelun"}, "Заполните поля"},
        {{"h", "1", "admins", "pelun"}, "Значение поля \"Логин\" длиннее 5 символов"},
        {{"h", "1", "admin", "0123456789"}, "Значение поля \"Пароль\" длиннее 9 символов"},
        {{"h", "1", "admin", "pel✓n"},
         "Значение поля \"Пароль\" содержит знак, которого нет в кодировке Windows-1251"},
    };
    for (const auto& c : cases) {
        const CheckResult r = checkLoginFilled(c.f);
        EXPECT_EQ(r ? r->text : QString(), c.failure);
    }
}

TEST(PairTexts, DescriptionsFollowTheParenthesisRules)
{
    // Only upper-case "CNCBUS" counts, so the lines at index 1 and 6 give nothing; the other five
    // give one entry each, in order.
    const QStringList lines = {
        "CNCBUS0 (COM7 <-> COM7S) running, socat pid 12",
        "       CNCA PortName=COM7", // no CNCBUS
        "CNCBUS1 (COM15 <-> COM15S)",
        "CNCBUS2 no parentheses",
        "CNCBUS3 ) before (x)",
        "CNCBUS4 text) only",
        "cncbus5 (COM9 <-> COM9S)", // case counts
    };
    // "CNCBUS4 text) only" has no "(", so open is -1 and the text runs from 0 up to the ")" at 12:
    // "CNCBUS4 text".
    EXPECT_EQ(pairDescriptions(lines),
              (QStringList{"COM7 <-> COM7S", "COM15 <-> COM15S", "", "", "CNCBUS4 text"}));
    EXPECT_TRUE(pairDescriptions({"nothing", ""}).isEmpty());
    // Both CR LF and LF split lines, and the trailing line break adds no empty line.
    EXPECT_EQ(outputLines("CNCBUS0 (A)\r\nCNCBUS1 (B)\n"),
              (QStringList{"CNCBUS0 (A)", "CNCBUS1 (B)"}));

    // A number needs both "> COM" and a later first "S": "COM7 <-> COM7" has no "S", "CNCA0 <->
    // CNCB0" has no marker, and "S <-> COM3S" has its first "S" before the marker.
    const struct {
        const char* description;
        const char* number;
    } numbers[] = {{"COM15 <-> COM15S", "15"},
                   {"COM7 <-> COM7S", "7"},
                   {"COM7 <-> COM7", ""},
                   {"CNCA0 <-> CNCB0", ""},
                   {"S <-> COM3S", ""}};
    for (const auto& n : numbers)
        EXPECT_EQ(pairNumber(n.description), n.number) << n.description;
}

TEST(ModemTableTexts, ForwardingChoicesAndTimes)
{
    // Rows 0 and 2 have no IMEI; row 1 (IMEI A) forwards to C, and row 3 forwards to an IMEI that
    // no row holds.
    ModemTable t;
    t.setRowCount(4);
    t.setCell(1, ModemTable::Imei, "A");
    t.setCell(3, ModemTable::Imei, "C");
    t.setCell(1, ModemTable::ToModem, "C");
    t.setCell(3, ModemTable::ToModem, "gone");
    // Row 1's choices are the empty entry and the other listed IMEIs, without its own and without
    // the rows that have none.
    EXPECT_EQ(t.forwardingChoices(1), (QStringList{"", "C"}));
    EXPECT_EQ(t.currentForwardingChoice(1), 1);
    EXPECT_EQ(t.currentForwardingChoice(3), -1) << "an IMEI no longer listed selects nothing";
    EXPECT_EQ(t.currentForwardingChoice(2), 0) << "empty forwarding selects the empty entry";
    // The time is shown in UTC; -1 read as unsigned is 4294967295 seconds after 1970, which is
    // 2106.02.07 06:28:15.
    EXPECT_EQ(ModemTable::lastMessageText(0), "1970.01.01 00:00:00");
    EXPECT_EQ(ModemTable::lastMessageText(-1), "2106.02.07 06:28:15") << "read as unsigned";
}

TEST(ConsoleSettingsFile, DefaultsProtectedPasswordAndClearValue)
{
    test::TempDir dir;
    // The folder is new, so there is no settings file yet and read gives the defaults.
    const ConsoleSettings s(QString::fromStdString(dir.file("dispconfig.cfg")));
    const LoginFields defaults = s.read();
    EXPECT_EQ(defaults.address, "");
    EXPECT_EQ(defaults.port, "10301");
    EXPECT_EQ(defaults.login, "admin");
    EXPECT_EQ(defaults.password, "pelun");

    // write returns an empty text on success and the failure text otherwise.
    ASSERT_EQ(s.write({"10.1.2.3", "10400", "oper", "сек9"}), "");
    const std::string text = test::readFile(dir.file("dispconfig.cfg"));
    // The password must not appear in the file in clear text, only as a value after "enc:", and
    // the key file must be readable and writable by its owner only.
    EXPECT_EQ(text.find("сек9"), std::string::npos);
    EXPECT_NE(text.find("ServerPass=enc:"), std::string::npos);
    struct stat st {
    };
    ASSERT_EQ(::stat(s.keyFilePath().toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const LoginFields back = s.read();
    EXPECT_EQ(back.address, "10.1.2.3");
    EXPECT_EQ(back.port, "10400");
    EXPECT_EQ(back.login, "oper");
    EXPECT_EQ(back.password, "сек9");

    // A password stored without the "enc:" prefix is read back as it stands.
    IniFile(dir.file("dispconfig.cfg")).writeString("Options", "ServerPass", "clear1");
    EXPECT_EQ(s.read().password, "clear1");

    // The folder "missing" does not exist, so write must fail with a text.
    const ConsoleSettings nowhere(QString::fromStdString(dir.file("missing/dispconfig.cfg")));
    EXPECT_FALSE(nowhere.write(back).isEmpty());
}
