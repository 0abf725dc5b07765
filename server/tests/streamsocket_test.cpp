// The relay's socket on real loopback connections: reads until empty, the write queue
// behind a peer that reads slowly, and how a close is said.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/tests/eventloopkit.h"
#include "server/sessions/streamsocket.h"

using namespace kmx;
using namespace kmx::test;

namespace
{

// A connected loopback pair: the accepted end (for the socket under test) and the peer's
// blocking end, with a small receive buffer so that a write queue fills quickly.
std::pair<int, int> loopbackPair()
{
    // Binds to port 0 so the kernel picks a free loopback port, then getsockname reads that port
    // back into `a`, which the connect below reuses. A backlog of 1 is enough for the single
    // connect, and the listener is closed once the connection is accepted.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return {-1, -1};
    const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The peer's receive buffer is set before connect, so the small size is in force from the
    // handshake on. Together with a small send buffer on the other side, this makes the writer's
    // queue back up after a few kilobytes.
    const int small = 4096;
    ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (::connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return {-1, -1};
    // The accepted end goes to the StreamSocket under test, while the peer keeps a plain blocking
    // descriptor. If accept4 fails, `accepted` is -1, and the tests' ASSERT_GE on it stops them.
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    return {accepted, peer};
}

struct Watched {
    explicit Watched(int fd) : socket(fd)
    {
        // Drains the socket on each readyRead and records every read's size in `reads`. A read of
        // exactly the buffer size is followed by one more read, so a full 4096 never ends the
        // drain; only a shorter read (0 included) does.
        QObject::connect(&socket, &StreamSocket::readyRead, [this] {
            std::uint8_t buf[4096];
            ++wakeUps;
            for (;;) {
                const qint64 n = socket.read(buf, sizeof buf);
                reads.push_back(n);
                if (n > 0)
                    received.insert(received.end(), buf, buf + n);
                if (n < static_cast<qint64>(sizeof buf))
                    return;
            }
        });
        // Error codes are recorded as text. In these tests an orderly close by the peer arrives as
        // "error 0", and a reset arrives with a nonzero code.
        QObject::connect(&socket, &StreamSocket::errorOccurred,
                         [this](int e) { events.push_back("error " + std::to_string(e)); });
        QObject::connect(&socket, &StreamSocket::disconnected,
                         [this] { events.push_back("disconnected"); });
    }
    StreamSocket socket;
    int wakeUps = 0;
    std::vector<qint64> reads;
    std::vector<std::uint8_t> received;
    std::vector<std::string> events;
};

// Adding i/251 shifts the byte sequence every 251 bytes, so it does not repeat every 256. For
// example, i=0 gives 0, but i=256 gives 1792+1 = 1793, which is 1 mod 256. Chunks that were
// reordered or duplicated would therefore change the comparison.
Bytes pattern(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return b;
}

} // namespace

TEST(StreamSocket, ReadsUntilEmptyThenSaysThePeersCloseOnce)
{
    ensureApp();
    const auto [fd, peerEnd] = loopbackPair();
    const int peer = peerEnd;
    ASSERT_GE(fd, 0);
    Watched w(fd);
    EXPECT_EQ(w.socket.peerAddress().toString(), "127.0.0.1");
    EXPECT_NE(w.socket.localPort(), 0);

    // 10000 bytes waiting: reads of 4096, 4096 and 1808, the last one short, and no more.
    const Bytes sent = pattern(10000);
    ASSERT_EQ(::write(peer, sent.data(), sent.size()), 10000);
    ASSERT_TRUE(waitUntil([&] { return w.received.size() == sent.size(); }));
    EXPECT_EQ(w.received, sent);
    // 10000 = 4096 + 4096 + 1808. The third read is shorter than the buffer, so the handler stops
    // there and issues no fourth read that would return 0.
    EXPECT_EQ(w.reads, (std::vector<qint64>{4096, 4096, 1808}));
    EXPECT_TRUE(w.events.empty());

    // Bytes followed by the close: the bytes first, then the close, said once.
    ASSERT_EQ(::write(peer, "last", 4), 4);
    ::close(peer);
    ASSERT_TRUE(waitUntil([&] { return !w.events.empty(); }));
    EXPECT_EQ(std::string(w.received.end() - 4, w.received.end()), "last");
    // The trailing "last" is delivered before the close is reported, and the close is reported
    // exactly once: an error with code 0, then disconnected.
    EXPECT_EQ(w.events, (std::vector<std::string>{"error 0", "disconnected"}));
    EXPECT_FALSE(w.socket.isConnected());
    // After the close, neither abort nor a write adds any event: the count stays at the two
    // already seen.
    w.socket.abort();
    w.socket.write(asBytes(std::string("after the end")));
    EXPECT_EQ(w.events.size(), 2u);
}

TEST(StreamSocket, WhatTheKernelDoesNotTakeWaitsAndFollowsInOrder)
{
    ensureApp();
    const auto [fd, peerEnd] = loopbackPair();
    const int peer = peerEnd;
    ASSERT_GE(fd, 0);
    Watched w(fd);
    // 512 KiB in 1000-byte writes is far more than a 16 KiB send buffer plus the peer's 4 KiB
    // receive buffer can hold. The remainder must therefore be queued in the socket, waiting for
    // the peer to read.
    w.socket.setSendBufferSize(16384);
    const Bytes sent = pattern(512 * 1024);
    for (std::size_t at = 0; at < sent.size(); at += 1000)
        w.socket.write(ByteView(sent).subspan(at, std::min<std::size_t>(1000, sent.size() - at)));
    EXPECT_GT(w.socket.bytesToWrite(), 0) << "the peer has not read yet";

    Bytes got;
    // recv is nonblocking even though the peer's descriptor is blocking. Each poll then returns
    // control to waitUntil instead of stalling the test thread while the socket still has queued
    // bytes to flush.
    ASSERT_TRUE(waitUntil([&] {
        std::uint8_t buf[65536];
        for (ssize_t n; (n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
            got.insert(got.end(), buf, buf + n);
        return got.size() == sent.size();
    }));
    // Comparing the whole 512 KiB also proves the queued bytes followed the earlier ones in order,
    // with nothing lost or repeated.
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(w.socket.bytesToWrite(), 0);
    ::close(peer);
}

TEST(StreamSocket, AWriteToAResetPeerIsSaidFromTheLoopAndAbortSaysOnlyDisconnected)
{
    ensureApp();
    {
        const auto [fd, peerEnd] = loopbackPair();
        const int peer = peerEnd;
        ASSERT_GE(fd, 0);
        Watched w(fd);
        // Unread bytes at the peer's close make it a reset.
        w.socket.write(asBytes(std::string("unread")));
        // Linger on with a zero timeout makes close send a reset instead of an orderly FIN. The
        // unread "unread" bytes alone would also cause a reset.
        linger l{1, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(peer);
        // Writes to the reset connection must not emit anything synchronously. The failure shows
        // up only later, from the event loop.
        for (int i = 0; i < 3; ++i)
            w.socket.write(asBytes(std::string("into the void")));
        EXPECT_TRUE(w.events.empty()) << "nothing is said from inside write";
        ASSERT_TRUE(waitUntil([&] { return w.events.size() == 2; }));
        EXPECT_EQ(w.events[1], "disconnected");
        // A reset is reported with a nonzero error code, which is what tells it apart from the
        // peer's orderly close.
        EXPECT_NE(w.events[0], "error 0") << "a reset, not a close";
    }
    {
        const auto [fd, peerEnd] = loopbackPair();
        const int peer = peerEnd;
        ASSERT_GE(fd, 0);
        Watched w(fd);
        // abort emits disconnected alone, with no errorOccurred. The peer's read returning 0 shows
        // that abort ended the connection with an orderly close, not a reset.
        w.socket.abort();
        EXPECT_EQ(w.events, (std::vector<std::string>{"disconnected"}));
        char c;
        EXPECT_EQ(::read(peer, &c, 1), 0) << "the peer sees the close";
        ::close(peer);
    }
}
