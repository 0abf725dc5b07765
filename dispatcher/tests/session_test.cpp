// The session against a fake link: what it sends, in which order, and what it makes of
// answers however the reads are cut.
#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "dispatcher/session/consolesession.h"
#include "fakelink.h"

using namespace kmx;
using namespace kmx::disp;
using namespace kmx::disp::test;

namespace
{

// Command codes as read from the requests the session sends; SetModemParams (9) is written
// literally in the tests that use it.
constexpr int kAuth = 0, kCount = 1, kParams = 2, kState = 8, kServer = 10;

// The session runs against the fake link; ordinary messages and conversion errors go into one
// list, the latter prefixed "conversion: " so expectations can tell them apart.
struct Session : ::testing::Test {
    FakeLink link;
    ConsoleSession session{link};
    QStringList messages;

    void SetUp() override
    {
        QObject::connect(&session, &ConsoleSession::message,
                         [this](const QString& t) { messages << t; });
        QObject::connect(&session, &ConsoleSession::conversionError,
                         [this](const QString& t) { messages << "conversion: " + t; });
    }
    // Passes the field checks, lets the link report the connection, then accepts the login; after
    // this the session has sent authenticate, count and server-settings requests, as the first
    // test shows.
    void logIn()
    {
        ASSERT_TRUE(session.logIn({"127.0.0.1", "10301", "admin", "pelun"}));
        link.establish();
        link.receive(statusAnswer(DispatcherStatus::LoginAccepted));
    }
    // Lists n modems, answering every request for an index.
    void list(int n)
    {
        // Answers the count, then indices 0 to n, the last one with status 255 as the end marker;
        // IMEIs are one-based, so index 0 gets "...001". With n = 0 only the end marker is sent.
        link.receive(countAnswer(static_cast<std::uint16_t>(n)));
        for (int i = 0; i <= n; ++i)
            link.receive(paramsAnswer(static_cast<std::uint16_t>(i),
                                      "86000000000000" + std::to_string(i + 1), i < n ? 0 : 255));
    }
    // Every request carries its 16-bit little-endian word at byte 12, e.g. the index of a params
    // request.
    std::uint16_t wordOf(const Bytes& b) const { return getLe16(&b[12]); }
};

} // namespace

TEST_F(Session, LogsInOnConnectThenAsksCountAndServerSettings)
{
    logIn();
    EXPECT_EQ(link.host, "127.0.0.1");
    EXPECT_EQ(link.port, 10301);
    ASSERT_EQ(link.sentCommands(), (std::vector<int>{kAuth, kCount, kServer}));
    const auto auth = AuthenticateRequest::decode(link.sent[0]);
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->credentials.login, "admin");
    EXPECT_EQ(auth->credentials.password, "pelun");
    // The byte at offset 12 of the authenticate request is its key, which the session draws below
    // 255.
    EXPECT_LT(link.sent[0][12], 255) << "the key is drawn from 0 to 254";
}

TEST_F(Session, ListsThreeModemsAndPollsOnlyAfterTheLastRow)
{
    logIn();
    link.sent.clear();
    link.receive(countAnswer(3));
    // A count of 3 gives 4 rows: the title row 0 plus one per modem.
    EXPECT_EQ(session.table().rowCount(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(session.pollingOn()) << "before the answer for index " << i;
        link.receive(
            paramsAnswer(static_cast<std::uint16_t>(i), "86000000000000" + std::to_string(i + 1)));
    }
    // Polling turns on with the third data row, before the end-marker answer for index 3 arrives.
    EXPECT_TRUE(session.pollingOn());
    link.receive(paramsAnswer(3, {}, 255));
    ASSERT_EQ(link.sentCommands(), (std::vector<int>{kParams, kParams, kParams, kParams}));
    // Requests ask for indices 0 to 3 in order, one per answer, never ahead of it.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(wordOf(link.sent[static_cast<std::size_t>(i)]), i);
    EXPECT_EQ(session.table().cell(3, ModemTable::Imei), "860000000000003");
    // Row 3 holds index 2, whose answer carries TCP port 30002.
    EXPECT_EQ(session.table().cell(3, ModemTable::TcpPort), "30002");

    // A tick walks the table one answer at a time, each request with its row's IMEI.
    link.sent.clear();
    // One tick sends a single state request; each answer triggers the next row's request, so three
    // answers give three requests.
    session.pollTick();
    link.receive(stateAnswer(1));
    link.receive(stateAnswer(2, 255));
    link.receive(stateAnswer(3));
    ASSERT_EQ(link.sentCommands(), (std::vector<int>{kState, kState, kState}));
    EXPECT_EQ(ModemStateRequest::decode(link.sent[2])->imei, "860000000000003");
    EXPECT_EQ(ModemStateRequest::decode(link.sent[2])->row, 3);
    EXPECT_EQ(session.table().cell(1, ModemTable::LastMessage), "2023.11.14 22:13:20");
    EXPECT_EQ(session.table().cell(1, ModemTable::RemoteIp), "10.0.0.5");
    // Row 2's answer has status 255, which leaves its live columns empty.
    EXPECT_EQ(session.table().cell(2, ModemTable::Csq), "");
}

TEST_F(Session, NoModemsKeepsOneDataRowAndNeverPolls)
{
    logIn();
    link.sent.clear();
    list(0);
    // With no modems the table still has the title row and one empty data row.
    EXPECT_EQ(session.table().rowCount(), 2);
    EXPECT_FALSE(session.pollingOn());
    session.pollTick();
    // The only request is the listing's ask for index 0; the tick adds no state request.
    EXPECT_EQ(link.sentCommands(), (std::vector<int>{kParams}));
}

TEST_F(Session, StateForRowZeroOrBeyondTheTableChangesNothing)
{
    logIn();
    list(1);
    const QString titles = session.table().cell(0, ModemTable::Csq);
    // Row 0 is the title row and 7 lies beyond the two rows; both answers must be ignored.
    link.receive(stateAnswer(0));
    link.receive(stateAnswer(7));
    EXPECT_EQ(session.table().cell(0, ModemTable::Csq), titles);
    EXPECT_EQ(session.table().rowCount(), 2);
}

TEST_F(Session, AnswersInOneReadAreAllHandledAndCutAnswersAreCompleted)
{
    logIn();
    link.sent.clear();
    // Count and first record in one read; the second record cut in three, the cut
    // falling inside the signature and inside the body; garbage around them.
    const Bytes second = paramsAnswer(1, "860000000000002");
    // The first read holds two garbage bytes, the count, the whole first record and the first 3
    // bytes of the second; the parser must skip the garbage and keep the partial record.
    Bytes first = joined({Bytes{'x', 's'}, countAnswer(2), paramsAnswer(0, "860000000000001"),
                          Bytes(second.begin(), second.begin() + 3)});
    link.receive(first);
    EXPECT_EQ(session.table().cell(1, ModemTable::Imei), "860000000000001");
    link.receive(Bytes(second.begin() + 3, second.begin() + 100));
    // Bytes up to 100 still leave the record incomplete, so row 2 stays empty.
    EXPECT_EQ(session.table().cell(2, ModemTable::Imei), "");
    link.receive(joined({Bytes(second.begin() + 100, second.end()), Bytes{0, 0, 's', 'e'}}));
    EXPECT_EQ(session.table().cell(2, ModemTable::Imei), "860000000000002");
    EXPECT_TRUE(session.pollingOn());
    // Three listing requests: index 0 after the count, 1 after the first record, 2 after the
    // second.
    EXPECT_EQ(link.sentCommands(), (std::vector<int>{kParams, kParams, kParams}));
    // Neither the garbage nor the cuts may produce any message.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(Session, StatusAnswersGiveTheirMessagesAndALoginRetryUsesTheOpenConnection)
{
    ASSERT_TRUE(session.logIn({"host", "10301", "Admin", "pelun"}));
    link.establish();
    link.receive(statusAnswer(DispatcherStatus::WrongLogin));
    link.receive(statusAnswer(DispatcherStatus::WrongPassword));
    link.receive(statusAnswer(DispatcherStatus::NotLoggedIn));
    // Status 9 is not a known status and must produce no message, so only three messages result.
    link.receive(statusAnswer(static_cast<DispatcherStatus>(9)));
    EXPECT_EQ(messages, (QStringList{"Не правильно указан логин", "Не правильно указан пароль",
                                     "Вы не авторизованы"}));
    // The port field no longer matters on an open connection.
    ASSERT_TRUE(session.logIn({"host", "x", "admin", "pelun"}));
    // The retry reuses the open connection even though its port field "x" is not a number.
    EXPECT_EQ(link.opens, 1);
    EXPECT_EQ(link.sentCommands(), (std::vector<int>{kAuth, kAuth}));
    EXPECT_EQ(AuthenticateRequest::decode(link.sent[1])->credentials.login, "admin");
}

TEST_F(Session, LoginFieldsAreCheckedBeforeAnyConnection)
{
    // Each case must fail with exactly one message and without touching the link: an empty address
    // or password, a non-numeric port reported by the conversion error, and ports just outside 0
    // to 65535.
    const struct {
        LoginFields fields;
        QString message;
    } cases[] = {
        {{"", "10301", "admin", "pelun"}, "Заполните поля"},
        {{"h", "10301", "admin", ""}, "Заполните поля"},
        {{"h", "1x", "admin", "pelun"}, "conversion: '1x' is not a valid integer value"},
        {{"h", "65536", "admin", "pelun"},
         "Значение поля \"Порт\" должно быть в диапазоне 0-65535"},
        {{"h", "-1", "admin", "pelun"}, "Значение поля \"Порт\" должно быть в диапазоне 0-65535"},
    };
    for (const auto& c : cases) {
        messages.clear();
        EXPECT_FALSE(session.logIn(c.fields));
        EXPECT_EQ(messages, QStringList{c.message});
    }
    EXPECT_EQ(link.opens, 0);
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(Session, DisconnectionStopsPollingAndKeepsTheTable)
{
    QSignalSpy lost(&session, &ConsoleSession::connectionLost);
    logIn();
    list(2);
    ASSERT_TRUE(session.pollingOn());
    link.drop();
    // A dropped connection emits connectionLost once and stops polling, but the listed rows
    // remain.
    EXPECT_EQ(lost.count(), 1);
    EXPECT_FALSE(session.pollingOn());
    EXPECT_EQ(messages.last(), "Соединение прервано");
    EXPECT_EQ(session.table().cell(2, ModemTable::Imei), "860000000000002");
}

TEST_F(Session, ModemPanelIsCheckedThenSentFromTheRow)
{
    logIn();
    list(2);
    link.sent.clear();
    // 30101 is one above the allowed maximum, so nothing is sent and the row keeps its value.
    EXPECT_FALSE(session.applyModemPanel(1, {"30101", "", ""}, "30000", "30100"));
    EXPECT_EQ(messages.last(), "Значение порта должно быть в диапазоне 30000-30100");
    EXPECT_EQ(session.table().cell(1, ModemTable::TcpPort), "30000") << "nothing changed";
    EXPECT_TRUE(link.sent.empty());

    ASSERT_TRUE(session.applyModemPanel(1, {"30100", "", "860000000000002"}, "30000", "30100"));
    ASSERT_EQ(link.sentCommands(), (std::vector<int>{9}));
    // The record sent carries index 1, row 1's IMEI and serial from the listing, the new TCP port,
    // COM port 0 for the empty field, and the chosen target modem.
    const auto r = ModemParamsRecord::decode(link.sent[0]);
    EXPECT_EQ(r->index, 1);
    EXPECT_EQ(r->imei, "860000000000001");
    EXPECT_EQ(r->serial, 1000);
    EXPECT_EQ(r->tcpPort, 30100);
    EXPECT_EQ(r->comPort, 0);
    EXPECT_EQ(r->toModem, "860000000000002");
    EXPECT_EQ(session.table().cell(1, ModemTable::ComPort), "0");
}

TEST_F(Session, ServerSettingsTheServerCouldNotWriteAreNotReportedAsChanged)
{
    logIn();
    QSignalSpy changed(&session, &ConsoleSession::serverParamsChanged);
    // Status 0 means the server could not write the settings; only status 1 counts as a change and
    // emits serverParamsChanged.
    for (const std::uint8_t status : {0, 1}) {
        link.receive(DispatcherShortMessage{
            DispatcherHeader(DispatcherSide::Server, DispatcherCommand::SetServerParams, status)}
                         .encode());
    }
    EXPECT_EQ(messages, (QStringList{"Параметры сервера не изменены: сервер не смог их записать",
                                     "Параметры сервера изменены"}));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(Session, TextsInsideARecordAreNeverTakenForAnswers)
{
    logIn();
    link.receive(countAnswer(2));
    // A field modem whose number2 ends in "server", with a TCP port whose high byte is 9:
    // scanned byte by byte, the record would hold a complete SetModemParams answer.
    ModemParamsRecord r;
    r.header = {DispatcherSide::Server, DispatcherCommand::GetModemParams, 0};
    r.index = 0;
    r.imei = "860000000000001";
    r.number2 = "123456789server";
    // 2400 is 9 * 256 + 96, so its high byte equals the SetModemParams code; together with the
    // "server" text a byte-by-byte scanner would find a whole answer inside the record, so records
    // must be consumed by their length.
    r.tcpPort = 2400;
    const Bytes record = r.encode();
    link.sent.clear();
    link.receive(joined({record, paramsAnswer(1, "860000000000002")}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(session.table().cell(1, ModemTable::Number2), "123456789server");
    EXPECT_EQ(session.table().cell(1, ModemTable::TcpPort), "2400");
    EXPECT_EQ(session.table().cell(2, ModemTable::Imei), "860000000000002");
    EXPECT_EQ(link.sentCommands(), (std::vector<int>{kParams, kParams}));
    // The same record cut in two reads.
    link.receive(Bytes(record.begin(), record.begin() + 125));
    link.receive(Bytes(record.begin() + 125, record.end()));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(Session, APanelChangeShowsOnlyWhenTheServerConfirmsIt)
{
    logIn();
    list(3);
    link.sent.clear();
    // Another modem's port is refused: its bridge could never open.
    EXPECT_FALSE(session.applyModemPanel(1, {"30002", "", ""}, "30000", "30100"));
    EXPECT_EQ(messages.last(), "Порт 30002 уже назначен модему 860000000000003");
    EXPECT_TRUE(link.sent.empty());

    ASSERT_TRUE(session.applyModemPanel(1, {"30050", "4", "860000000000002"}, "30000", "30100"));
    ASSERT_EQ(link.sentCommands(), (std::vector<int>{9}));
    EXPECT_EQ(ModemParamsRecord::decode(link.sent[0])->tcpPort, 30050);
    // The row changes only when the server's SetModemParams answer with status 1 arrives, as the
    // next lines check.
    EXPECT_EQ(session.table().cell(1, ModemTable::TcpPort), "30000") << "not confirmed yet";
    EXPECT_EQ(session.table().cell(1, ModemTable::ToModem), "");
    link.receive(
        DispatcherWordMessage{{DispatcherSide::Server, DispatcherCommand::SetModemParams, 1}, 1}
            .encode());
    EXPECT_EQ(session.table().cell(1, ModemTable::TcpPort), "30050");
    EXPECT_EQ(session.table().cell(1, ModemTable::ComPort), "4");
    EXPECT_EQ(session.table().cell(1, ModemTable::ToModem), "860000000000002");
    EXPECT_EQ(messages.last(), "Параметры модема изменены");

    // Sent, then the connection drops: the row keeps the server's values.
    ASSERT_TRUE(session.applyModemPanel(2, {"30060", "", ""}, "30000", "30100"));
    link.drop();
    // Row 2 (index 1) keeps the server's 30001 because no confirmation came before the drop.
    EXPECT_EQ(session.table().cell(2, ModemTable::TcpPort), "30001");
    // On a closed connection nothing is sent, and the operator is told.
    link.sent.clear();
    messages.clear();
    EXPECT_FALSE(session.applyModemPanel(2, {"30060", "", ""}, "30000", "30100"));
    EXPECT_FALSE(session.sendModemParams(2));
    EXPECT_FALSE(session.applyServerPage(
        {"10300", "10301", "30000", "30100", "100", "admin", "pass", "pass"}));
    // On a closed connection each of the three sending calls refuses with the same message and
    // sends nothing.
    EXPECT_EQ(messages, (QStringList{"Нет соединения с сервером: ничего не отправлено",
                                     "Нет соединения с сервером: ничего не отправлено",
                                     "Нет соединения с сервером: ничего не отправлено"}));
    EXPECT_TRUE(link.sent.empty());
    EXPECT_EQ(session.table().cell(2, ModemTable::TcpPort), "30001");
}

TEST_F(Session, AServerHeldByAnotherDispatcherSaysSo)
{
    ASSERT_TRUE(session.logIn({"127.0.0.1", "10301", "admin", "pelun"}));
    link.establish();
    link.receive(statusAnswer(DispatcherStatus::SessionBusy));
    link.drop();
    // A busy status before the drop turns the drop message into the busy explanation.
    EXPECT_EQ(messages, QStringList{"Соединение прервано: на сервере уже работает другой "
                                    "диспетчер"});
    // The next connection starts afresh.
    ASSERT_TRUE(session.logIn({"127.0.0.1", "10301", "admin", "pelun"}));
    link.establish();
    link.drop();
    // The busy state does not carry over: the next drop gives the plain message.
    EXPECT_EQ(messages.last(), "Соединение прервано");
}

TEST_F(Session, ServerSettingsWithAnEmptyPasswordAreRefusedByTheServer)
{
    logIn();
    link.receive(DispatcherShortMessage{DispatcherHeader(DispatcherSide::Server,
                                                         DispatcherCommand::SetServerParams,
                                                         kSetServerRefused)}
                     .encode());
    // The kSetServerRefused status maps to the message about the empty dispatcher password.
    EXPECT_EQ(messages, QStringList{"Параметры сервера не изменены: сервер не принимает пустой "
                                    "пароль диспетчера"});
}
