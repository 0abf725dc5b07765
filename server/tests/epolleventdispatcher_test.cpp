// The epoll event dispatcher runs a whole application: timers, posted events, sockets,
// nested loops. Its own process, since the dispatcher must be installed first.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "server/eventloop/epolleventdispatcher.h"
#include "server/sessions/streamsocket.h"

namespace
{

bool spinUntil(const std::function<bool()>& pred, int timeoutMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

} // namespace

TEST(EpollEventDispatcher, RunsTimersPostedEventsAndSockets)
{
    static int argc = 1;
    static char name[] = "epoll_test";
    static char* argv[] = {name, nullptr};
    QCoreApplication::setEventDispatcher(new kmx::EpollEventDispatcher);
    QCoreApplication app(argc, argv);
    ASSERT_NE(qobject_cast<kmx::EpollEventDispatcher*>(QAbstractEventDispatcher::instance()),
              nullptr);

    // Timers: a repeating one, a single shot, one stopped from inside another's handler.
    int ticks = 0, shots = 0, stoppedTicks = 0;
    QTimer repeating, stopped;
    repeating.setInterval(5);
    stopped.setInterval(5);
    QObject::connect(&repeating, &QTimer::timeout, [&] {
        if (++ticks == 3)
            stopped.stop();
    });
    QObject::connect(&stopped, &QTimer::timeout, [&] { ++stoppedTicks; });
    repeating.start();
    stopped.start();
    QTimer::singleShot(10, [&] { ++shots; });
    QTimer::singleShot(0, [&] { ++shots; });
    ASSERT_TRUE(spinUntil([&] { return ticks >= 10 && shots == 2; }));
    EXPECT_LE(stoppedTicks, 3);
    EXPECT_GE(repeating.remainingTime(), 0);

    // deleteLater and a nested loop ended by a timer.
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    QEventLoop nested;
    QTimer::singleShot(20, &nested, &QEventLoop::quit);
    nested.exec();
    EXPECT_TRUE(doomed.isNull());

    // A loopback echo, both ways, then the far end closing.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* accepted = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        accepted = server.nextPendingConnection();
        QObject::connect(accepted, &QTcpSocket::readyRead,
                         [&] { accepted->write(accepted->readAll()); });
    });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(
        spinUntil([&] { return accepted && client.state() == QAbstractSocket::ConnectedState; }));
    QByteArray echoed;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { echoed += client.readAll(); });
    const QByteArray big(300000, 'e');
    client.write(big);
    ASSERT_TRUE(spinUntil([&] { return echoed.size() == big.size(); }));
    bool closed = false;
    QObject::connect(&client, &QTcpSocket::disconnected, [&] { closed = true; });
    accepted->close();
    EXPECT_TRUE(spinUntil([&] { return closed; }));
    repeating.stop();

    // A StreamSocket watched directly by the dispatcher: reads until empty, a write queue
    // behind a peer that does not read, the peer's close said once.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    {
        kmx::StreamSocket stream(pair[0]);
        std::string got, said;
        QObject::connect(&stream, &kmx::StreamSocket::readyRead, [&] {
            std::uint8_t buf[100];
            for (qint64 k; (k = stream.read(buf, sizeof buf)) > 0;)
                got.append(reinterpret_cast<const char*>(buf), std::size_t(k));
        });
        QObject::connect(&stream, &kmx::StreamSocket::errorOccurred,
                         [&](int e) { said += "error " + std::to_string(e) + ";"; });
        QObject::connect(&stream, &kmx::StreamSocket::disconnected, [&] { said += "closed;"; });
        const std::string text(1000, 'r');
        ASSERT_EQ(::write(pair[1], text.data(), text.size()), 1000);
        ASSERT_TRUE(spinUntil([&] { return got.size() == 1000; }));
        const std::string big(1 << 20, 'w');
        stream.write(kmx::asBytes(big));
        EXPECT_GT(stream.bytesToWrite(), 0);
        std::string echoed;
        ASSERT_TRUE(spinUntil([&] {
            char buf[65536];
            for (ssize_t k; (k = ::recv(pair[1], buf, sizeof buf, MSG_DONTWAIT)) > 0;)
                echoed.append(buf, std::size_t(k));
            return echoed.size() == big.size();
        }));
        EXPECT_EQ(stream.bytesToWrite(), 0);
        ::close(pair[1]);
        ASSERT_TRUE(spinUntil([&] { return !said.empty(); }));
        EXPECT_EQ(said, "error 0;closed;");
    }

    // Pacing: a wait that comes within the interval of the last wake-up first sleeps out
    // the rest (the sleep is recorded here, not slept), never past a due timer; then what
    // came is taken without blocking.
    auto* loop = qobject_cast<kmx::EpollEventDispatcher*>(QAbstractEventDispatcher::instance());
    std::vector<std::int64_t> sleeps;
    loop->setSleep([&](std::int64_t ns) { sleeps.push_back(ns); });
    loop->setPassInterval(std::chrono::seconds(10));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int reads = 0;
    QSocketNotifier readable(fds[0], QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, [&] {
        char c;
        reads += int(::read(fds[0], &c, 1));
    });
    const auto passWithByte = [&] {
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
        loop->processEvents(QEventLoop::WaitForMoreEvents);
    };
    passWithByte(); // a wake-up: right after the last one, so paced already
    sleeps.clear();
    passWithByte();
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_GT(sleeps[0], 9000000000);
    EXPECT_LE(sleeps[0], 10000000000);
    QTimer soon;
    soon.setSingleShot(true);
    soon.start(200);
    passWithByte();
    ASSERT_EQ(sleeps.size(), 2u);
    EXPECT_LE(sleeps[1], 200000000) << "not past the due timer";
    loop->skipPacingFor(std::chrono::hours(1));
    passWithByte();
    passWithByte();
    EXPECT_EQ(sleeps.size(), 2u) << "not paced while skipped";
    loop->skipPacingFor(std::chrono::nanoseconds(0));
    passWithByte();
    EXPECT_EQ(sleeps.size(), 3u) << "paced again";
    loop->setPassInterval(std::chrono::nanoseconds(0));
    passWithByte();
    EXPECT_EQ(sleeps.size(), 3u) << "off";
    EXPECT_EQ(reads, 7);
    loop->setSleep({});
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(EpollEventDispatcher, SaysWhyItCannotStartWhenNoDescriptorIsLeft)
{
    // In a child process: no descriptor can be made there, not even epoll's own.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int lowestFree = ::dup(0);
        if (lowestFree < 0)
            ::_exit(10);
        ::close(lowestFree);
        const rlimit none{rlim_t(lowestFree), rlim_t(lowestFree)};
        if (::setrlimit(RLIMIT_NOFILE, &none) != 0)
            ::_exit(11);
        kmx::EpollEventDispatcher d;
        if (d.started())
            ::_exit(12);
        const std::string& error = d.started().error();
        if (error.rfind("epoll_create1: ", 0) != 0 ||
            error.find(std::strerror(EMFILE)) == std::string::npos)
            ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
