// The real fieldmodem program fronting a pseudo-terminal, against a stand-in server on
// loopback that speaks modem packets.
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "server/packet/modempacket.h"
#include "server/packet/modempacketreader.h"
#include "server/tests/servertestkit.h"

using namespace kmx;
using namespace kmx::test;

namespace
{

// Builds the 256 bytes 0 to 255 in order, so every byte value, the control characters included, is
// tested once.
QByteArray allByteValues()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(static_cast<char>(i));
    return b;
}

// The device: the test holds the master of a pseudo-terminal, the modem opens the slave
// through a link. The slave is left in the terminal driver's cooked mode (echo, line
// editing, CR/LF translation, XON/XOFF, signal characters), as a port often is found.
class Device
{
public:
    // The setup either finishes or stops early with master_ still -1, which ok() reports. When it
    // stops early, no link is made.
    explicit Device(const std::string& link) : link_(link)
    {
        // O_NONBLOCK lets received() drain the master and return at once when nothing is waiting,
        // instead of blocking the test.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        // Not inherited by the modem's process, or the device would outlive vanish().
        if (master_ < 0 || ::fcntl(master_, F_SETFD, FD_CLOEXEC) != 0 || ::grantpt(master_) != 0 ||
            ::unlockpt(master_) != 0)
            return;
        // ptsname returns a static buffer, so the name is copied before any further pty call.
        const std::string slave = ::ptsname(master_);
        // The slave is opened only to set its attributes. The settings belong to the terminal, not
        // to this descriptor, so they outlast the close below.
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        ::tcgetattr(fd, &t);
        // These flags strip the eighth bit, map CR to LF, treat XON/XOFF as flow control and echo
        // input. The all-bytes checks below can only pass if the modem's side switches them off.
        t.c_iflag |= ICRNL | IXON | ISTRIP;
        t.c_oflag |= OPOST | ONLCR;
        t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
        ::tcsetattr(fd, TCSANOW, &t);
        ::close(fd);
        // create_symlink throws if the link already exists, so a leftover link is removed first.
        std::filesystem::remove(link_);
        std::filesystem::create_symlink(slave, link_);
    }
    // vanish() returns at once once master_ is -1, so calling it in the destructor after a test
    // already did is harmless.
    ~Device() { vanish(); }
    bool ok() const { return master_ >= 0; }

    // The device goes away, as a USB adapter pulled out.
    void vanish()
    {
        // Makes repeated calls do nothing after the first.
        if (master_ < 0)
            return;
        ::close(master_);
        master_ = -1;
        std::error_code ec;
        // The error_code form keeps a missing link from throwing.
        std::filesystem::remove(link_, ec);
    }
    bool write(const QByteArray& b)
    {
        // A short write counts as failure; the result is true only when the whole block went in at
        // once.
        return ::write(master_, b.constData(), static_cast<size_t>(b.size())) == b.size();
    }
    // What the modem wrote to the device, read without blocking.
    QByteArray& received()
    {
        char buf[4096];
        // Reads until read() returns 0 or -1 (EAGAIN on the non-blocking master). Because got_
        // keeps everything since construction, each call returns all bytes received so far, not
        // just the new ones.
        for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;)
            got_.append(buf, n);
        return got_;
    }

private:
    std::string link_;
    int master_ = -1;
    QByteArray got_;
};

// The server's side of the modem connection: the packets it receives, one entry each.
class StandInServer
{
public:
    // Every accepted connection feeds one shared reader. Identify packets are counted, and Data
    // packets are kept in arrival order in data.
    StandInServer()
    {
        ensureApp();
        // Port 0 lets the system pick a free loopback port, which port() then reports to the
        // modem's command line.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // Drains every pending connection; peer_ always ends up as the latest one, and send()
            // writes only to it.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                ++connections;
                peer_ = s;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray chunk = s->readAll();
                    // A TCP chunk may hold part of a packet or several packets. The reader buffers
                    // across chunks and calls back once per complete packet.
                    reader_.feed(ByteView(reinterpret_cast<const std::uint8_t*>(chunk.data()),
                                          static_cast<std::size_t>(chunk.size())),
                                 [this](const ModemPacketReader::Packet& p) {
                                     if (p.type == PacketIdentify)
                                         ++identifications;
                                     if (p.type == PacketData)
                                         data.emplace_back(
                                             reinterpret_cast<const char*>(p.payload.data()),
                                             static_cast<qsizetype>(p.payload.size()));
                                 });
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
                    ++disconnections;
                    // The reader is shared, so a partial packet left by a dropped connection is
                    // discarded here instead of being glued onto the next connection's bytes.
                    reader_.clear();
                    if (peer_ == s)
                        peer_ = nullptr;
                    // deleteLater, because the socket is still inside its own signal.
                    s->deleteLater();
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    // Precondition: a connection exists, or peer_ is null. Tests wait for an identification before
    // sending.
    void send(const QByteArray& payload)
    {
        const Bytes p = ModemPacket::encode(
            PacketData, ByteView(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                 static_cast<std::size_t>(payload.size())));
        peer_->write(reinterpret_cast<const char*>(p.data()), static_cast<qint64>(p.size()));
    }
    // Joins all Data payloads, so a byte-stream comparison does not depend on where packets were
    // cut.
    QByteArray allData() const
    {
        QByteArray all;
        for (const auto& d : data)
            all += d;
        return all;
    }

    // Written from Qt signal handlers while tests poll them through waitUntil. They are never
    // reset, so counts cover every connection this object has seen.
    int connections = 0, disconnections = 0, identifications = 0;
    std::vector<QByteArray> data;

private:
    QTcpServer server_;
    QTcpSocket* peer_ = nullptr;
    ModemPacketReader reader_;
};

struct FieldModemProcess {
    FieldModemProcess(quint16 port, const std::string& device)
    {
        process.start(binProgram("fieldmodem"), {"--port", QString::number(port), "--device",
                                                 QString::fromStdString(device), "--signal", "0"});
    }
    // Asks the process to end, kills it after 10 s if it has not, then waits again to reap it.
    ~FieldModemProcess()
    {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(10000);
    }
    std::string errors()
    {
        // readAllStandardError drains the pipe, so output is kept in err to let later calls still
        // find earlier messages.
        err += process.readAllStandardError().toStdString();
        return err;
    }
    QProcess process;
    std::string err;
};

} // namespace

TEST(FieldModemDevice, PassesEveryByteBothWaysAndCutsAtPausesAnd1020Bytes)
{
    TempDir dir;
    StandInServer server;
    Device device(dir.file("ttyPLC"));
    ASSERT_TRUE(device.ok());
    FieldModemProcess modem(server.port(), dir.file("ttyPLC"));
    // The identification shows the modem is connected and that peer_ is set, so server.send below
    // has a socket.
    ASSERT_TRUE(waitUntil([&] { return server.identifications == 1; })) << modem.errors();

    // Server to device: every byte value, control characters included, unchanged.
    server.send(allByteValues());
    // Waits for at least the 256 bytes and then compares all of them. Stray extra bytes, such as
    // echo or CR/LF translation, would make the comparison fail.
    ASSERT_TRUE(waitUntil([&] { return device.received().size() >= 256; }));
    EXPECT_EQ(device.received(), allByteValues());

    // Device to server: one frame, then another after a pause: two packets.
    ASSERT_TRUE(device.write(allByteValues()));
    // The second frame is written only after the first packet arrived, so a pause certainly lies
    // between them and they must be cut apart.
    ASSERT_TRUE(waitUntil([&] { return server.data.size() == 1; }));
    ASSERT_TRUE(device.write("\x01\x03\x02\x03\xe8\xb8\xfa"));
    ASSERT_TRUE(waitUntil([&] { return server.data.size() == 2; }));
    EXPECT_EQ(server.data[0], allByteValues());
    EXPECT_EQ(server.data[1], QByteArray("\x01\x03\x02\x03\xe8\xb8\xfa"));

    // A long burst: packets of at most 1020 bytes, every byte once, in order.
    QByteArray burst;
    for (int i = 0; i < 2500; ++i)
        burst.append(static_cast<char>((i * 7) % 256));
    ASSERT_TRUE(device.write(burst));
    // 256 + 7 + 2500 = 2763 bytes in total across every packet so far.
    ASSERT_TRUE(waitUntil([&] { return server.allData().size() >= 256 + 7 + 2500; }));
    EXPECT_EQ(server.allData(), allByteValues() + "\x01\x03\x02\x03\xe8\xb8\xfa" + burst);
    // 2500 bytes in packets of at most 1020 take at least three (2 × 1020 = 2040 < 2500), plus the
    // two earlier packets.
    EXPECT_GE(server.data.size(), 2u + 3u);
    for (const auto& d : server.data)
        EXPECT_LE(d.size(), 1020);
    EXPECT_EQ(server.connections, 1);
}

TEST(FieldModemDevice, DeviceGoneEndsTheConnectionAndItsReturnRestoresIt)
{
    TempDir dir;
    StandInServer server;
    const std::string path = dir.file("ttyUSB0");
    // Held by pointer so it can be destroyed and rebuilt on the same path to play an unplugged and
    // replugged adapter.
    auto device = std::make_unique<Device>(path);
    FieldModemProcess modem(server.port(), path);
    ASSERT_TRUE(waitUntil([&] { return server.identifications == 1; })) << modem.errors();

    device->vanish();
    ASSERT_TRUE(waitUntil([&] { return server.disconnections == 1; }));
    EXPECT_TRUE(waitUntil([&] {
        return modem.errors().find("device " + path + " failed or went away") != std::string::npos;
    })) << modem.errors();
    // Still one connection means the modem did not reconnect while the device path was missing.
    EXPECT_EQ(server.connections, 1) << "no connection while the device is gone";

    // Same path again; the modem must find it, connect anew and identify a second time.
    device = std::make_unique<Device>(path);
    ASSERT_TRUE(waitUntil([&] { return server.identifications == 2; })) << modem.errors();
    EXPECT_EQ(server.connections, 2);
    server.send("back");
    EXPECT_TRUE(waitUntil([&] { return device->received() == "back"; }));
    ASSERT_TRUE(device->write("again"));
    // data is never cleared, so an exact match shows nothing else reached the server over either
    // connection.
    EXPECT_TRUE(waitUntil([&] { return server.allData() == "again"; }));
}

TEST(FieldModemDevice, RefusesBadLineSettingsAndSeveralModems)
{
    // Each row must end with exit status 2 and a message on stderr. A bad speed, an unknown parity
    // and --device together with --count or --stdin are all refused before any device is used.
    const QStringList rows[] = {
        {"--device", "/dev/null", "--baud", "fast"},
        {"--device", "/dev/null", "--parity", "mark"},
        {"--device", "/dev/null", "--count", "2"},
        {"--device", "/dev/null", "--stdin"},
    };
    for (const auto& args : rows) {
        QProcess p;
        p.start(binProgram("fieldmodem"), args);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_FALSE(p.readAllStandardError().isEmpty());
    }
}

TEST(FieldModemDevice, DeviceThatTakesNothingGetsABoundedQueueAndOneNotice)
{
    TempDir dir;
    StandInServer server;
    Device device(dir.file("ttyS1"));
    FieldModemProcess modem(server.port(), dir.file("ttyS1"));
    ASSERT_TRUE(waitUntil([&] { return server.identifications == 1; })) << modem.errors();

    // Nothing reads the device: far more than the pseudo-terminal and the 64 KiB queue hold.
    const QByteArray block(1020, 'x');
    // 400 × 1020 = 408000 bytes, far beyond what the pty buffer and the modem's queue can hold
    // while the test does not read the master.
    for (int i = 0; i < 400; ++i)
        server.send(block);
    EXPECT_TRUE(waitUntil([&] {
        return modem.errors().find("does not take data") != std::string::npos;
    })) << modem.errors();
    // Leaves time for a second notice to appear, so the count of exactly one is meaningful.
    spin(200);
    const std::size_t notices = [&] {
        std::size_t n = 0;
        // Counts occurrences; ++at steps past each match so the same one is not found again.
        for (std::size_t at = 0;
             (at = modem.errors().find("does not take data", at)) != std::string::npos; ++at)
            ++n;
        return n;
    }();
    EXPECT_EQ(notices, 1u);

    // Once the device reads again, the queue drains: what was dropped is gone, the rest
    // arrives, and new data gets through whole.
    qsizetype drained = -1;
    // Reads until the total stays the same over a 500 ms pause, meaning the modem's queue is
    // empty.
    while (drained != device.received().size()) {
        drained = device.received().size();
        spin(500);
    }
    EXPECT_GT(drained, 32 * 1024);
    // Less than everything sent shows bytes were dropped rather than queued without limit.
    EXPECT_LT(drained, 400 * 1020) << "some data was dropped, not queued without bound";
    server.send("tail");
    EXPECT_TRUE(waitUntil([&] { return device.received().endsWith("tail"); }));
    EXPECT_EQ(modem.process.state(), QProcess::Running);
}
