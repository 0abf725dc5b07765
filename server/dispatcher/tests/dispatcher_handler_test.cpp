// The dispatcher handler on a real loopback listener, spoken to by a QTcpSocket client.
#include <QCoreApplication>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

#include "common/dispatcher_records.h"
#include "common/dispatcher_scanner.h"
#include "common/tests/testbytes.h"
#include "fake_dispatcher_backend.h"
#include "server/dispatcher/dispatcher_handler.h"

using namespace kmx;
using kmx::test::concat;
using kmx::test::FakeDispatcherBackend;
using kmx::test::hex;

namespace
{

// Upper bound for every wait on the event loop; a wait that runs out makes the step fail instead
// of hanging the test.
constexpr int kWaitMs = 10000;

// Creates the one QCoreApplication the Qt sockets need, and only when none exists yet; the statics
// keep argc and argv alive as long as the application, which Qt requires.
void ensureApp()
{
    static int argc = 1;
    static char name[] = "dispatcher_handler_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// The status answer, written out: "server", zero, three reserved zeros, code 4, status.
Bytes statusAnswer(int status)
{
    // Twelve bytes with the code 4 at offset 10 and the status at offset 11; in these tests 1 is a
    // log-in, 2 a wrong login, 3 a wrong password, 0 a command refused before log-in and 4 a
    // second dispatcher.
    return hex({'s', 'e', 'r', 'v', 'e', 'r', 0, 0, 0, 0, 4, status});
}

// The 14-byte answer to GetMaxConnections; that request needs no log-in, so it serves as the probe
// in expectNothingMore.
const Bytes kMaxConnectionsAnswer = hex({'s', 'e', 'r', 'v', 'e', 'r', 0, 0, 0, 0, 5, 1, 0, 1});

Bytes shortRequest(DispatcherCommand code)
{
    return DispatcherShortMessage{DispatcherHeader(DispatcherSide::Dispatcher, code)}.encode();
}
Bytes wordRequest(DispatcherCommand code, std::uint16_t value)
{
    return DispatcherWordMessage{DispatcherHeader(DispatcherSide::Dispatcher, code), value}
        .encode();
}
// The key goes to encode with the credentials; the tests use many different keys and expect the
// credentials to be read the same each time.
Bytes authenticate(const std::string& login, const std::string& password, std::uint8_t key)
{
    AuthenticateRequest r;
    r.credentials = {login, password};
    return r.encode(key);
}
Bytes stateRequest(std::uint16_t row, const std::string& imei)
{
    ModemStateRequest r;
    r.row = row;
    r.imei = imei;
    return r.encode();
}
Bytes setModemParams(std::uint16_t index, const std::string& imei, std::uint16_t tcp,
                     std::int16_t com, const std::string& toModem)
{
    ModemParamsRecord r;
    r.header = DispatcherHeader(DispatcherSide::Dispatcher, DispatcherCommand::SetModemParams);
    r.index = index;
    r.imei = imei;
    r.tcpPort = tcp;
    r.comPort = com;
    r.toModem = toModem;
    // No assertion here looks at the name, so it carries a filler value.
    r.name = "ignored";
    return r.encode();
}
Bytes setServerParams(std::uint16_t modemPort, std::uint16_t dispPort, const std::string& login,
                      const std::string& password)
{
    ServerParamsRecord r;
    r.header = DispatcherHeader(DispatcherSide::Dispatcher, DispatcherCommand::SetServerParams);
    r.modemPort = modemPort;
    r.dispatcherPort = dispPort;
    // Fixed values that SetServerParamsAnswersFirstThenRestarts expects back in the written
    // settings.
    r.tcpMin = 31000;
    r.tcpMax = 31010;
    r.startComPort = 7;
    r.credentials = {login, password};
    return r.encode(0x5A);
}

// A blocking client for a single thread: each wait spins the Qt event loop through
// QTest::qWaitFor, so the handler in the same thread gets to accept, read and answer meanwhile.
class Client
{
public:
    explicit Client(quint16 port) { socket.connectToHost(QHostAddress::LocalHost, port); }
    bool connected()
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; },
                               kWaitMs);
    }
    void send(const Bytes& b)
    {
        socket.write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
        // Flush hands the bytes to the system now, so a test can send and then wait without
        // relying on a later pass of the event loop.
        socket.flush();
    }
    // The next n bytes the server sent, or fewer when they did not come in time.
    Bytes receive(std::size_t n)
    {
        (void)QTest::qWaitFor([&] { return socket.bytesAvailable() >= static_cast<qint64>(n); },
                              kWaitMs);
        // If fewer than n bytes arrived in time, the shorter result makes the exact byte
        // comparisons in the tests fail.
        QByteArray data = socket.read(static_cast<qint64>(n));
        return Bytes(data.begin(), data.end());
    }
    bool closedByServer()
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                               kWaitMs);
    }
    QTcpSocket socket;
};

class DispatcherHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureApp();
        // Each later call of SessionTimerTimer stands for one second; with the timer stopped,
        // connection ages advance only when a test calls it.
        handler.sessionTimer().stop(); // the tests make the seconds pass
        // The throttle reads nowMs, so a held answer becomes due only when a test advances it.
        handler.setLoginClock([this] { return nowMs; });
        // Port 0 lets the system pick a free port, which port() then reports to each Client.
        ASSERT_TRUE(handler.openListener(0, QHostAddress::LocalHost));
        // Drops the line the listener opening logged, so each test compares only its own lines.
        backend.log.clear();
    }

    std::unique_ptr<Client> connect()
    {
        // Waiting for the count to rise makes sure the handler has accepted this connection before
        // the test sends on it.
        int before = handler.connectionCount();
        auto c = std::make_unique<Client>(handler.port());
        EXPECT_TRUE(c->connected());
        EXPECT_TRUE(QTest::qWaitFor([&] { return handler.connectionCount() > before; }, kWaitMs));
        return c;
    }
    std::unique_ptr<Client> loggedIn()
    {
        auto c = connect();
        // The factory credentials; status 1 means logged in, and the log is cleared afterwards so
        // tests see only their own lines.
        c->send(authenticate("admin", "pelun", 0x33));
        EXPECT_EQ(c->receive(12), statusAnswer(1));
        backend.log.clear();
        return c;
    }
    // Nothing else is waiting before the answer to a probe.
    void expectNothingMore(Client& c)
    {
        // Answers keep the order of requests, so getting exactly this answer as the next 14 bytes
        // shows that nothing was queued before it.
        c.send(shortRequest(DispatcherCommand::GetMaxConnections));
        EXPECT_EQ(c.receive(14), kMaxConnectionsAnswer);
    }

    // The answer to a failed log-in that the server holds back: once it is held, the
    // wait is made to pass.
    Bytes heldAnswer(Client& c)
    {
        // Waits until the handler holds an answer, then moves the clock by the longest wait so any
        // held answer is due, and lets one tick send it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return handler.heldAnswers() > 0; }, kWaitMs));
        nowMs += LoginThrottle::kMaxWaitMs;
        handler.SessionTimerTimer();
        return c.receive(12);
    }

    // Nothing arrives while the event loop runs a little.
    static bool silent(Client& c)
    {
        // qWait runs the event loop for 100 ms, giving the server time to send anything it would.
        QTest::qWait(100);
        return c.socket.bytesAvailable() == 0;
    }

    std::int64_t nowMs = 1000000;
    FakeDispatcherBackend backend;
    // Declared after backend, so the handler is built from a living backend and destroyed before
    // it.
    DispatcherHandler handler{backend};
};

TEST_F(DispatcherHandlerTest, LoginWithKeyZeroAndTheFactoryCredentials)
{
    auto c = connect();
    // The request spelled out byte by byte instead of built by authenticate: a header, then a
    // 6-byte login field and a 10-byte password field, both zero-padded.
    Bytes request =
        concat({hex({'d', 'i', 's', 'p', 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                hex({'a', 'd', 'm', 'i', 'n', 0}), hex({'p', 'e', 'l', 'u', 'n', 0, 0, 0, 0, 0})});
    c->send(request);
    EXPECT_EQ(c->receive(12), statusAnswer(1));
    EXPECT_TRUE(handler.session().loggedIn());
    // The session records the peer as the server sees it: the loopback address and this client's
    // local port.
    EXPECT_EQ(handler.session().peer().address, "127.0.0.1");
    EXPECT_EQ(handler.session().peer().port, c->socket.localPort());
    EXPECT_EQ(backend.log, (std::vector<std::string>{"disp: autentification",
                                                     "Диспетчер авторизован. Адрес: 127.0.0.1"}));
}

TEST_F(DispatcherHandlerTest, WrongLoginOrPasswordKeepsTheConnectionForAnotherTry)
{
    auto c = connect();
    // A wrong login answers status 2 and a wrong password status 3, and the connection stays open
    // for the next try.
    c->send(authenticate("Admin", "pelun", 200));
    EXPECT_EQ(c->receive(12), statusAnswer(2));
    nowMs += LoginThrottle::kFirstWaitMs;
    c->send(authenticate("admin", "pelu", 17));
    EXPECT_EQ(c->receive(12), statusAnswer(3));
    EXPECT_FALSE(handler.session().loggedIn());
    EXPECT_EQ(
        backend.log,
        (std::vector<std::string>{
            "disp: autentification", "disp: вход отклонён (неверный логин). Адрес: 127.0.0.1",
            "disp: autentification", "disp: вход отклонён (неверный пароль). Адрес: 127.0.0.1"}));
    // No log line may carry the typed password; searching for the shorter text also catches the
    // correct one.
    for (const auto& line : backend.log)
        EXPECT_EQ(line.find("pelu"), std::string::npos);

    // A stored password that could not be opened lets no password in.
    nowMs += 2 * LoginThrottle::kFirstWaitMs;
    // With a stored password that could not be read, even an empty typed password is refused with
    // status 3.
    backend.started.passwordUsable = false;
    backend.started.credentials.password = "";
    c->send(authenticate("admin", "", 3));
    EXPECT_EQ(c->receive(12), statusAnswer(3));
    EXPECT_FALSE(handler.session().loggedIn());

    nowMs += 4 * LoginThrottle::kFirstWaitMs;
    backend.started.passwordUsable = true;
    backend.started.credentials.password = "pelun";
    // This correct log-in comes after three refused attempts and is answered at once.
    c->send(authenticate("admin", "pelun", 254));
    EXPECT_EQ(c->receive(12), statusAnswer(1));
    EXPECT_TRUE(handler.session().loggedIn());
    EXPECT_EQ(std::vector<std::string>(backend.log.begin() + 4, backend.log.end()),
              (std::vector<std::string>{
                  "disp: autentification",
                  "disp: вход отклонён (пароль диспетчера не читается). Адрес: 127.0.0.1",
                  "disp: autentification", "Диспетчер авторизован. Адрес: 127.0.0.1"}));
}

TEST_F(DispatcherHandlerTest, AGuessingRunIsOneRefusalAndItsCountWhenTheRunEnds)
{
    auto c = connect();
    for (int i = 0; i < 20; ++i) {
        c->send(authenticate("admin", "guess" + std::to_string(i), 9));
        // The first kFreeFailures wrong passwords are answered at once; every later one is held by
        // the throttle, so heldAnswer moves the clock to release it.
        ASSERT_EQ(i < LoginThrottle::kFreeFailures ? c->receive(12) : heldAnswer(*c),
                  statusAnswer(3))
            << i;
    }
    const std::string refused = "disp: вход отклонён (неверный пароль). Адрес: 127.0.0.1";
    // Twenty refusals in a row leave only the first logged; the repeats are kept back while the
    // run lasts.
    EXPECT_EQ(backend.log, (std::vector<std::string>{"disp: autentification", refused}));
    // Another connection's refusals are its own run; this one's ends when it closes.
    auto other = connect();
    other->send(authenticate("admin", "wrong", 1));
    EXPECT_EQ(heldAnswer(*other), statusAnswer(3));
    const int before = handler.connectionCount();
    c->socket.disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return handler.connectionCount() < before; }, kWaitMs));
    // The other connection's refusal is logged as its own line, and closing the first connection
    // ends its run with a summary: 20 refusals minus the one logged gives 19 repeats.
    EXPECT_EQ(backend.log,
              (std::vector<std::string>{"disp: autentification", refused, "disp: autentification",
                                        refused, refused + " (повторов: 19)"}));

    // A different refusal ends the run, and so does a log-in.
    other->send(authenticate("admin", "wrong", 1));
    EXPECT_EQ(heldAnswer(*other), statusAnswer(3));
    // After one repeated refusal the log-in ends the run, so its summary counts 1 repeat before
    // the log-in lines.
    other->send(authenticate("admin", "pelun", 1));
    EXPECT_EQ(other->receive(12), statusAnswer(1));
    EXPECT_EQ(std::vector<std::string>(backend.log.begin() + 5, backend.log.end()),
              (std::vector<std::string>{refused + " (повторов: 1)", "disp: autentification",
                                        "Диспетчер авторизован. Адрес: 127.0.0.1"}));
}

TEST_F(DispatcherHandlerTest, FailedLoginsPastThreeAreAnsweredLateButACorrectOneAtOnce)
{
    auto c = connect();
    for (int i = 0; i < LoginThrottle::kFreeFailures; ++i) {
        c->send(authenticate("admin", "typo", 1));
        ASSERT_EQ(c->receive(12), statusAnswer(3)) << "free try " << i;
    }
    // The waits for failures four to seven: 1000 << 0, 1000 << 1, then the 4000 ms cap twice.
    const std::int64_t waits[] = {1000, 2000, 4000, 4000};
    for (std::int64_t wait : waits) {
        SCOPED_TRACE(wait);
        // A new connection from the same address waits as well; the answer and what
        // follows it in the read wait together, in order.
        c.reset();
        // The old connection must be gone before the new one opens, so each pass starts with a
        // single connection.
        ASSERT_TRUE(QTest::qWaitFor([&] { return handler.connectionCount() == 0; }, kWaitMs));
        c = connect();
        c->send(concat({authenticate("admin", "guess", 2),
                        shortRequest(DispatcherCommand::GetMaxConnections)}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return handler.heldAnswers() == 1; }, kWaitMs));
        ASSERT_TRUE(silent(*c));
        // One millisecond short of the wait the answer stays back; a millisecond later the tick
        // sends it, so the wait is exactly as long as the throttle returned.
        nowMs += wait - 1;
        handler.SessionTimerTimer();
        ASSERT_TRUE(silent(*c));
        nowMs += 1;
        handler.SessionTimerTimer();
        ASSERT_EQ(c->receive(12), statusAnswer(3));
        ASSERT_EQ(c->receive(14), kMaxConnectionsAnswer);
    }
    // The right password after all those typos, on the same connection: answered at once.
    c->send(authenticate("admin", "pelun", 3));
    // After seven failures on this address the correct password is still answered at once.
    EXPECT_EQ(c->receive(12), statusAnswer(1));
    EXPECT_TRUE(handler.session().loggedIn());
    // A success forgets the address: three free tries again.
    c.reset();
    // The session ends once the server sees the close; only then is the next connection opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handler.session().loggedIn(); }, kWaitMs));
    auto d = connect();
    for (int i = 0; i < LoginThrottle::kFreeFailures; ++i) {
        d->send(authenticate("admin", "typo", 4));
        EXPECT_EQ(d->receive(12), statusAnswer(3));
    }
}

TEST_F(DispatcherHandlerTest, AnOperatorCorrectingTheirPasswordKeepsTheConnection)
{
    // The console's flow: a wrong password, the operator corrects it and logs in on the
    // same connection, five times wrong and then right, taking their time.
    auto c = connect();
    for (int typo = 0; typo < 5; ++typo) {
        c->send(authenticate("admin", "pelum", 7));
        // The first kFreeFailures typos come back at once; the fourth and fifth are held and
        // released by heldAnswer.
        ASSERT_EQ(typo < LoginThrottle::kFreeFailures ? c->receive(12) : heldAnswer(*c),
                  statusAnswer(3));
        for (int tick = 0; tick < 30; ++tick) // half a minute to retype
            handler.SessionTimerTimer();
        // Thirty ticks between tries do not close a connection that keeps trying.
        ASSERT_EQ(c->socket.state(), QAbstractSocket::ConnectedState) << typo;
    }
    c->send(authenticate("admin", "pelun", 7));
    EXPECT_EQ(c->receive(12), statusAnswer(1));
    // One that stops trying is closed a minute after its last answer.
    c->socket.disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handler.session().loggedIn(); }, kWaitMs));
    auto quiet = connect();
    quiet->send(authenticate("admin", "x", 1));
    // The success before it forgot the address, so this first failure is answered at once.
    EXPECT_EQ(quiet->receive(12), statusAnswer(3));
    // kRetryTicks - 1 ticks leave the connection open and silent; the next tick closes it.
    for (int tick = 1; tick < DispatcherHandler::kRetryTicks; ++tick)
        handler.SessionTimerTimer();
    EXPECT_TRUE(silent(*quiet));
    EXPECT_EQ(quiet->socket.state(), QAbstractSocket::ConnectedState);
    handler.SessionTimerTimer();
    EXPECT_TRUE(quiet->closedByServer());
}

TEST_F(DispatcherHandlerTest, ConnectionsThatDoNotLogInAreFewAndCloseAfterTenSeconds)
{
    std::vector<std::unique_ptr<Client>> waiting;
    // Fills every place for connections that have not logged in.
    for (int i = 0; i < DispatcherHandler::kMaxWaitingConnections; ++i)
        waiting.push_back(connect());
    const std::string line = "disp: 4 подключения без авторизации, новые закрываются. Адрес: "
                             "127.0.0.1";
    for (int i = 0; i < 3; ++i) {
        Client extra(handler.port());
        // Each connection over the bound is closed at once by the server.
        EXPECT_TRUE(extra.closedByServer());
    }
    // Three turned-away connections write the line only once.
    EXPECT_EQ(std::count(backend.log.begin(), backend.log.end(), line), 1);
    EXPECT_EQ(handler.connectionCount(), DispatcherHandler::kMaxWaitingConnections);

    waiting.pop_back();
    // The handler must have seen the close before the ticks begin, so that a place is free for the
    // late connection.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return handler.connectionCount() < DispatcherHandler::kMaxWaitingConnections; },
        kWaitMs));
    for (int tick = 1; tick < 5; ++tick)
        handler.SessionTimerTimer();
    auto late = connect(); // five seconds younger than the others
    for (int tick = 5; tick < 10; ++tick)
        handler.SessionTimerTimer();
    EXPECT_EQ(handler.connectionCount(), DispatcherHandler::kMaxWaitingConnections);
    handler.SessionTimerTimer(); // the tenth second of the first three
    for (auto& c : waiting)
        EXPECT_TRUE(c->closedByServer());
    // Only the connection that came five ticks later survives.
    EXPECT_EQ(handler.connectionCount(), 1);
    EXPECT_EQ(backend.log.back(),
              "disp: нет авторизации за 10 с, соединение закрыто. Адрес: 127.0.0.1");
    expectNothingMore(*late);
}

TEST_F(DispatcherHandlerTest, TheLoggedInDispatcherHasKeepAliveAndIsClosedAfterSixtySilentSeconds)
{
    auto c = loggedIn();
    QTcpSocket* serverSide = nullptr;
    // The server-side socket is the handler's child whose peer port is this client's local port.
    for (QTcpSocket* s : handler.findChildren<QTcpSocket*>())
        if (s->peerPort() == c->socket.localPort())
            serverSide = s;
    ASSERT_NE(serverSide, nullptr);
    // The logged-in dispatcher's socket on the server side has keep-alive switched on.
    EXPECT_EQ(serverSide->socketOption(QAbstractSocket::KeepAliveOption).toInt(), 1);

    // Past the ten seconds of a connection that has not logged in, asking every 3 s.
    for (int tick = 1; tick <= 90; ++tick) {
        handler.SessionTimerTimer();
        // A probe every three ticks keeps the dispatcher from counting as silent, so 90 ticks pass
        // without a close.
        if (tick % 3 == 0)
            expectNothingMore(*c);
    }
    EXPECT_TRUE(handler.session().loggedIn());
    // With no request after the last probe, 59 ticks keep the session and the 60th ends it and
    // closes the socket.
    for (int tick = 1; tick < 60; ++tick)
        handler.SessionTimerTimer();
    EXPECT_TRUE(handler.session().loggedIn());
    handler.SessionTimerTimer();
    EXPECT_FALSE(handler.session().loggedIn());
    EXPECT_TRUE(c->closedByServer());
    EXPECT_EQ(backend.log.back(),
              "disp: диспетчер молчит 60 с, соединение закрыто. Адрес: 127.0.0.1");

    // Given an empty list, the console has nothing to ask: it stays.
    auto idle = loggedIn();
    idle->send(wordRequest(DispatcherCommand::GetModemCount, 0));
    // The count in this answer is 0 for the empty section list; with nothing to poll, 120 silent
    // ticks leave the connection open.
    EXPECT_EQ(idle->receive(14), hex({'s', 'e', 'r', 'v', 'e', 'r', 0, 0, 0, 0, 1, 1, 0, 0}));
    for (int tick = 1; tick <= 120; ++tick)
        handler.SessionTimerTimer();
    EXPECT_TRUE(handler.session().loggedIn());
    backend.sections.resize(2); // a refreshed list with modems: polled again, timed again
    idle->send(wordRequest(DispatcherCommand::GetModemCount, 0));
    // Now the count is nonzero, so 60 silent ticks close the connection again.
    EXPECT_EQ(idle->receive(14).size(), 14u);
    for (int tick = 1; tick <= 60; ++tick)
        handler.SessionTimerTimer();
    EXPECT_TRUE(idle->closedByServer());
}

TEST(DispatcherCommands, TheFactoryPasswordLogsInOnlyFromThisMachine)
{
    FakeDispatcherBackend backend;
    DispatcherSession session;
    // Drives DispatcherCommands directly, with a session and a peer of the test's choosing and no
    // sockets.
    DispatcherCommands commands(backend, session);
    const Bytes request = authenticate("admin", "pelun", 77);
    // The scanner turns the encoded request into exactly one message, which is handed to handle
    // for each peer.
    const auto messages = scanDispatcherMessages(request, DispatcherSide::Dispatcher);
    ASSERT_EQ(messages.size(), 1u);
    const std::string why = "Пароль диспетчера заводской: вход разрешён только с этой машины "
                            "(127.0.0.1, ::1); смените пароль отсюда (kmxdisp --server 127.0.0.1 "
                            "... server set)";

    // Remote peers, an IPv4-mapped IPv6 address among them, are refused with status 3 while the
    // factory password is in use.
    for (const char* remote : {"192.0.2.7", "::ffff:10.1.2.3", "2001:db8::5"}) {
        const DispatcherReply r = commands.handle(messages[0], {remote, 5000});
        EXPECT_EQ(r.answer, statusAnswer(3)) << remote;
        EXPECT_FALSE(session.loggedIn());
    }
    // The explanation appears once across the three refusals, and the last line is the refusal
    // naming the last peer.
    EXPECT_EQ(std::count(backend.log.begin(), backend.log.end(), why), 1) << "said once";
    EXPECT_EQ(backend.log.back(),
              "disp: вход отклонён (заводской пароль, вход только с этой машины). Адрес: "
              "2001:db8::5");
    for (const char* local : {"127.0.0.1", "::1"}) {
        EXPECT_EQ(commands.handle(messages[0], {local, 5000}).answer, statusAnswer(1)) << local;
        // Ending the session before the next address keeps each log-in independent.
        session.end();
    }

    // An empty password (a file edited by hand) is no password: this machine only.
    backend.started.credentials.password = "";
    const Bytes empty = authenticate("admin", "", 5);
    const auto m1 = scanDispatcherMessages(empty, DispatcherSide::Dispatcher);
    EXPECT_EQ(commands.handle(m1[0], {"192.0.2.7", 5000}).answer, statusAnswer(3));
    EXPECT_FALSE(session.loggedIn());
    // The same empty password logs in from the loopback address.
    EXPECT_EQ(commands.handle(m1[0], {"127.0.0.1", 5000}).answer, statusAnswer(1));
    session.end();

    // Once changed, the password works from anywhere.
    backend.started.credentials.password = "Zx81q";
    const Bytes changed = authenticate("admin", "Zx81q", 9);
    const auto m2 = scanDispatcherMessages(changed, DispatcherSide::Dispatcher);
    EXPECT_EQ(commands.handle(m2[0], {"192.0.2.7", 5000}).answer, statusAnswer(1));
}

TEST_F(DispatcherHandlerTest, ProtectedCommandsWithoutLogInGetStatusZeroAndDoNothing)
{
    auto c = connect();
    const Bytes requests[] = {
        wordRequest(DispatcherCommand::GetModemCount, 0),
        wordRequest(DispatcherCommand::GetModemParams, 0),
        shortRequest(DispatcherCommand::GetActiveConnections),
        stateRequest(1, "1"),
        setModemParams(1, "1", 30000, 5, ""),
        shortRequest(DispatcherCommand::GetServerParams),
        setServerParams(1, 2, "admin", "pelun"),
    };
    for (const auto& r : requests) {
        c->send(r);
        // Each protected request before log-in gets only the 12-byte status 0; the code byte at
        // offset 10 is printed when one differs.
        EXPECT_EQ(c->receive(12), statusAnswer(0)) << int(r[10]);
    }
    // Lets any queued work run before checking that the backend was not touched.
    QCoreApplication::processEvents();
    EXPECT_TRUE(backend.log.empty());
    EXPECT_TRUE(backend.bridgeWrites.empty());
    EXPECT_TRUE(backend.dropped.empty());
    EXPECT_TRUE(backend.settingsWrites.empty());
    EXPECT_EQ(backend.restarts, 0);
    expectNothingMore(*c);
}

TEST_F(DispatcherHandlerTest, MaxConnectionsNeedsNoLogIn)
{
    auto c = connect();
    expectNothingMore(*c);
    EXPECT_EQ(backend.log, std::vector<std::string>{"disp: get max connections"});
}

TEST_F(DispatcherHandlerTest, IgnoredCodesAndActiveConnectionsGetNoAnswer)
{
    auto c = loggedIn();
    Bytes ignored;
    for (int code : {3, 4, 7, 12, 200, 255}) {
        Bytes r = shortRequest(DispatcherCommand::GetServerParams);
        // Offset 10 is the command code; all six padded records go in one write, with the active
        // connections request behind them.
        r[10] = static_cast<std::uint8_t>(code);
        r.resize(152, 0); // long enough for any size
        ignored.insert(ignored.end(), r.begin(), r.end());
    }
    c->send(concat({ignored, shortRequest(DispatcherCommand::GetActiveConnections)}));
    // The probe's answer arriving first shows that none of the seven requests was answered.
    expectNothingMore(*c);
    // The ignored codes log nothing; active connections logs a line but sends no answer.
    EXPECT_EQ(backend.log, (std::vector<std::string>{"disp: get active connections",
                                                     "disp: get max connections"}));
}

TEST_F(DispatcherHandlerTest, ModemCountAndParamsFromTheSections)
{
    DispatcherModemSection m;
    m.imei = "356938035643809";
    m.type = "KMX 232(485)";
    m.name = "Насос";
    m.firmware = "03.0007.0000";
    m.number1 = "1";
    m.number2 = "2";
    m.serial = 0x1234;
    m.tcpPort = 30000;
    m.comPort = 5;
    m.toModem = "77";
    // Three sections with the filled one at index 2, so the count answer carries 3 and index 3
    // lies beyond the list.
    backend.sections = {DispatcherModemSection{}, DispatcherModemSection{}, m};
    auto c = loggedIn();

    c->send(wordRequest(DispatcherCommand::GetModemCount, 0));
    EXPECT_EQ(c->receive(14), hex({'s', 'e', 'r', 'v', 'e', 'r', 0, 0, 0, 0, 1, 1, 3, 0}));

    c->send(wordRequest(DispatcherCommand::GetModemParams, 2));
    Bytes record = c->receive(152);
    // The modem params answer is a fixed 152-byte record whose first 14 bytes are the header with
    // the index.
    ASSERT_EQ(record.size(), 152u);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 14),
              hex({'s', 'e', 'r', 'v', 'e', 'r', 0, 0, 0, 0, 2, 0, 2, 0}));
    EXPECT_EQ(Bytes(record.begin() + 62, record.begin() + 68),
              hex({0xCD, 0xE0, 0xF1, 0xEE, 0xF1, 0}));
    EXPECT_EQ(Bytes(record.begin() + 130, record.begin() + 136),
              hex({0x34, 0x12, 0x30, 0x75, 0x05, 0x00}));
    // Decoding the whole record brings back the section's fields.
    auto decoded = ModemParamsRecord::decode(record);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->imei, m.imei);
    EXPECT_EQ(decoded->firmware, m.firmware);
    EXPECT_EQ(decoded->toModem, "77");

    // Beyond the list: status 255 with only the header and the index.
    c->send(wordRequest(DispatcherCommand::GetModemParams, 3));
    // 152 zero bytes with the 14-byte header laid over the front: status 255 and index 3, nothing
    // else.
    Bytes none(152, 0);
    Bytes head = hex({'s', 'e', 'r', 'v', 'e', 'r', 0, 0, 0, 0, 2, 255, 3, 0});
    std::copy(head.begin(), head.end(), none.begin());
    EXPECT_EQ(c->receive(152), none);
    EXPECT_EQ(backend.log,
              (std::vector<std::string>{"disp: get modems count", "disp: get modem params, index 2",
                                        "disp: get modem params, index 3"}));
    // The count reads no section and each request only the section at its index: a
    // listing of n modems costs n reads of the file, not n times n.
    EXPECT_EQ(backend.sectionReads, (std::vector<std::size_t>{2}));
}

TEST_F(DispatcherHandlerTest, ModemStateOfASlotOrStatus255)
{
    // The backend knows the modem "356" but not "357".
    backend.slotStates["356"] = DispatcherModemState{21, 1, 0x5BD9A1C0, "10.1.2.3"};
    auto c = loggedIn();
    // Both requests in one read, answered in order.
    c->send(concat({stateRequest(4, "356"), stateRequest(5, "357")}));
    // 36 bytes: the 14-byte header with code 8, status 0 and row 4, then the two small fields, the
    // 32-bit value lowest byte first, and the address text followed by 8 zeros.
    Bytes found =
        concat({hex({'s', 'e', 'r',  'v',  'e',  'r',  0,   0,   0,   0,   8,   0,   4,   0,
                     21,  1,   0xC0, 0xA1, 0xD9, 0x5B, '1', '0', '.', '1', '.', '2', '.', '3'}),
                Bytes(8, 0)});
    // An unknown IMEI gets status 255 with its row, and 22 zero bytes fill the answer to the same
    // 36.
    Bytes missing =
        concat({hex({'s', 'e', 'r', 'v', 'e', 'r', 0, 0, 0, 0, 8, 255, 5, 0}), Bytes(22, 0)});
    EXPECT_EQ(c->receive(36), found);
    EXPECT_EQ(c->receive(36), missing);
    EXPECT_TRUE(backend.log.empty()); // polled, so never logged
}

TEST_F(DispatcherHandlerTest, SetModemParamsWritesTheBridgeKeysDropsTheModemAndAnswers)
{
    auto c = loggedIn();
    c->send(setModemParams(6, "356938035643809", 30005, 12, "356938035643810"));
    // Code 9, status 1 and the index 6 from the request.
    EXPECT_EQ(c->receive(14), hex({'s', 'e', 'r', 'v', 'e', 'r', 0, 0, 0, 0, 9, 1, 6, 0}));
    ASSERT_EQ(backend.bridgeWrites.size(), 1u);
    EXPECT_EQ(backend.bridgeWrites[0].imei, "356938035643809");
    EXPECT_EQ(backend.bridgeWrites[0].comPort, 12);
    EXPECT_EQ(backend.bridgeWrites[0].tcpPort, 30005);
    EXPECT_EQ(backend.bridgeWrites[0].toModem, "356938035643810");
    // The written modem's connection is dropped by its IMEI.
    EXPECT_EQ(backend.dropped, std::vector<std::string>{"356938035643809"});
    EXPECT_EQ(backend.log, std::vector<std::string>{"disp: set modem params"});

    // An empty IMEI names no modem: no connection is dropped for it.
    c->send(setModemParams(7, "", 0, 0, ""));
    EXPECT_EQ(c->receive(14), hex({'s', 'e', 'r', 'v', 'e', 'r', 0, 0, 0, 0, 9, 1, 7, 0}));
    // The empty IMEI still answers status 1 but adds nothing to the dropped list.
    EXPECT_EQ(backend.dropped.size(), 1u);
}

TEST_F(DispatcherHandlerTest, ServerParamsReportTheStartedPortsAndTheStoredLogin)
{
    backend.stored = {"oper", "секрет"};
    auto c = loggedIn();
    c->send(shortRequest(DispatcherCommand::GetServerParams));
    // The answer is 40 bytes: 22 plain bytes, a key at offset 22, 16 scrambled bytes and a final
    // zero.
    Bytes answer = c->receive(40);
    ASSERT_EQ(answer.size(), 40u);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 22),
              hex({'s', 'e',  'r',  'v',  'e',  'r',  0,    0,    0,    0,    10,
                   0,   0x3C, 0x28, 0x3D, 0x28, 0x30, 0x75, 0x94, 0x75, 0x64, 0x00}));
    const std::uint8_t k = answer[22];
    EXPECT_LT(k, 255);
    Bytes clear;
    for (std::size_t i = 23; i < 39; ++i)
        clear.push_back(unscrambleByte(answer[i], k));
    EXPECT_EQ(clear,
              hex({'o', 'p', 'e', 'r', 0, 0, 0xF1, 0xE5, 0xEA, 0xF0, 0xE5, 0xF2, 0, 0, 0, 0}));
    EXPECT_EQ(answer[39], 0);
    EXPECT_EQ(backend.log, std::vector<std::string>{"disp: get server params"});
}

TEST_F(DispatcherHandlerTest, SetServerParamsAnswersFirstThenRestarts)
{
    auto c = loggedIn();
    bool answerWasOut = false;
    // Runs inside the restart: it records whether the answer had already reached the client, then
    // closes the listener, ends the session and opens the listener again.
    backend.onRestart = [&] {
        // The answer is on its way before the start steps run again.
        answerWasOut = c->socket.bytesAvailable() >= 12 || c->socket.waitForReadyRead(kWaitMs);
        handler.closeListener();
        handler.endSession();
        handler.openListener(0, QHostAddress::LocalHost);
    };
    // Whatever follows SetServerParams in the same read is not handled any more.
    c->send(concat({setServerParams(10400, 10401, "oper", "secret9"),
                    shortRequest(DispatcherCommand::GetMaxConnections)}));
    EXPECT_EQ(c->receive(12), hex({'s', 'e', 'r', 'v', 'e', 'r', 0, 0, 0, 0, 11, 1}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return backend.restarts == 1; }, kWaitMs));
    EXPECT_TRUE(answerWasOut);
    // The restart closes the old connection, and the probe sent after SetServerParams got no
    // answer.
    EXPECT_TRUE(c->closedByServer());
    EXPECT_EQ(c->socket.bytesAvailable(), 0);
    EXPECT_FALSE(handler.session().loggedIn());

    // The written settings come from the request, including the fixed values of setServerParams.
    ASSERT_EQ(backend.settingsWrites.size(), 1u);
    const auto& s = backend.settingsWrites[0];
    EXPECT_EQ(s.modemPort, 10400);
    EXPECT_EQ(s.dispatcherPort, 10401);
    EXPECT_EQ(s.tcpMin, 31000);
    EXPECT_EQ(s.tcpMax, 31010);
    EXPECT_EQ(s.startComPort, 7);
    EXPECT_EQ(s.credentials.login, "oper");
    EXPECT_EQ(s.credentials.password, "secret9");
    // The new password never shows in the log.
    for (const auto& line : backend.log)
        EXPECT_EQ(line.find("secret9"), std::string::npos);
    EXPECT_EQ(backend.log[0], "disp: set server params");
}

TEST_F(DispatcherHandlerTest, SetServerParamsThatCannotBeWrittenAnswersStatusZeroAndLogsWhy)
{
    auto c = loggedIn();
    backend.settingsWriteError = "key file k: not a key";
    c->send(setServerParams(10400, 10401, "oper", "secret9"));
    // Code 11 with status 0 when the backend cannot write the settings.
    EXPECT_EQ(c->receive(12), hex({'s', 'e', 'r', 'v', 'e', 'r', 0, 0, 0, 0, 11, 0}));
    EXPECT_EQ(backend.log,
              (std::vector<std::string>{
                  "disp: set server params",
                  "disp: set server params: параметры не записаны: key file k: not a key"}));
    // Nothing changed: no restart, the dispatcher stays logged in and is served.
    expectNothingMore(*c);
    EXPECT_EQ(backend.restarts, 0);
    EXPECT_TRUE(handler.session().loggedIn());

    // An empty password would lock every console out: refused (status 2), not written.
    backend.settingsWriteError.clear();
    backend.log.clear();
    c->send(setServerParams(10400, 10401, "oper", ""));
    // Status 2 for an empty password, and nothing is written.
    EXPECT_EQ(c->receive(12), hex({'s', 'e', 'r', 'v', 'e', 'r', 0, 0, 0, 0, 11, 2}));
    EXPECT_TRUE(backend.settingsWrites.empty());
    EXPECT_EQ(backend.log.back(), "disp: set server params: пустой пароль диспетчера не принят, "
                                  "параметры не записаны");
    expectNothingMore(*c);
    EXPECT_EQ(backend.restarts, 0);
}

TEST_F(DispatcherHandlerTest, ARequestCutByTheEndOfAReadIsDropped)
{
    auto c = connect();
    Bytes auth = authenticate("admin", "pelun", 9);
    // The log-in is cut after 20 bytes, and the first part ends the same write as the probe.
    Bytes first(auth.begin(), auth.begin() + 20), rest(auth.begin() + 20, auth.end());
    c->send(concat({shortRequest(DispatcherCommand::GetMaxConnections), first}));
    EXPECT_EQ(c->receive(14), kMaxConnectionsAnswer); // the server has taken that read
    // The rest arrives in a read of its own and does not complete the cut request: the probe below
    // gets the next answer, and the session stays logged out.
    c->send(rest);
    expectNothingMore(*c);
    EXPECT_FALSE(handler.session().loggedIn());
}

TEST_F(DispatcherHandlerTest, OneDispatcherAtATime)
{
    auto early = connect(); // open before the log-in: stays open
    auto first = loggedIn();

    Client second(handler.port());
    // A connection opened after the log-in is sent status 4 unasked and then closed.
    EXPECT_EQ(second.receive(12), statusAnswer(4)) << "told that another dispatcher is in";
    EXPECT_TRUE(second.closedByServer());

    // The early connection is served only what needs no log-in.
    early->send(wordRequest(DispatcherCommand::GetModemCount, 0));
    EXPECT_EQ(early->receive(12), statusAnswer(0));

    // The logged-in dispatcher leaves: the next one may connect and log in.
    first->socket.disconnectFromHost();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !handler.session().loggedIn(); }, kWaitMs));
    auto third = loggedIn();
    EXPECT_TRUE(handler.session().loggedIn());
    EXPECT_EQ(handler.session().peer().port, third->socket.localPort());

    // A log-in on the early connection moves the session there.
    early->send(authenticate("admin", "pelun", 1));
    EXPECT_EQ(early->receive(12), statusAnswer(1));
    // The session now belongs to early's port, and the third connection is refused protected
    // commands with status 0.
    EXPECT_EQ(handler.session().peer().port, early->socket.localPort());
    third->send(wordRequest(DispatcherCommand::GetModemCount, 0));
    EXPECT_EQ(third->receive(12), statusAnswer(0));
}

TEST_F(DispatcherHandlerTest, ADispatcherThatReadsNoAnswersIsClosedAtTheBound)
{
    // One section, so each GetModemParams for index 0 gets a full record.
    backend.sections.resize(1);
    // A bound of 64 KiB on the bytes the server keeps unsent for a connection.
    handler.setMaxUnsentBytes(64 * 1024);
    auto live = connect(); // another connection keeps being served
    auto c = loggedIn();
    // A 1024-byte read buffer stops the client from draining its socket once the buffer is full.
    c->socket.setReadBufferSize(1024); // stop taking bytes from the system
    Bytes batch;
    // A batch of 1000 requests is 14000 bytes that ask for 152000 bytes of answers.
    for (int i = 0; i < 1000; ++i) {
        Bytes r = wordRequest(DispatcherCommand::GetModemParams, 0);
        batch.insert(batch.end(), r.begin(), r.end());
    }
    // 152 bytes answer 14: the system's buffers fill and the server keeps the rest.
    for (int i = 0; i < 400 && c->socket.state() == QAbstractSocket::ConnectedState; ++i) {
        // Up to 400 batches, stopping as soon as the server closes the connection.
        c->send(batch);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(c->closedByServer());
    EXPECT_FALSE(handler.session().loggedIn());
    EXPECT_EQ(backend.log.back(),
              "Диспетчер не принимает ответы, соединение закрыто. Адрес: 127.0.0.1");
    // The other connection is still served after this one was closed.
    expectNothingMore(*live);
}

TEST_F(DispatcherHandlerTest, ListenerLinesAndAPortInUse)
{
    // A second handler cannot listen on the port the first already holds, and logs the failure.
    const quint16 taken = handler.port();
    FakeDispatcherBackend otherBackend;
    DispatcherHandler other(otherBackend);
    EXPECT_FALSE(other.openListener(taken, QHostAddress::LocalHost));
    EXPECT_EQ(otherBackend.log, std::vector<std::string>{"Ошибка открытия порта диспетчера"});

    auto c = loggedIn();
    ASSERT_TRUE(handler.openListener(0, QHostAddress::LocalHost)); // reopening drops everyone
    // Reopening logs only the line naming the new port; loggedIn had already cleared the log-in's
    // lines.
    EXPECT_EQ(backend.log,
              std::vector<std::string>{"Открыт порт диспетчера " + std::to_string(handler.port())});
    EXPECT_TRUE(c->closedByServer());
    EXPECT_FALSE(handler.session().loggedIn());
    EXPECT_EQ(handler.connectionCount(), 0);
}

} // namespace
