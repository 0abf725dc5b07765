// simmodem --dial: the simulated field modem dials in to a listening port of the test and is
// served there as on its serial port, its answers cut in pieces by --chunk.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include "common/tests/eventloopkit.h"
#include "common/tests/tempdir.h"
#include "configurator/devicelink/firmware_file.h"
#include "configurator/devicelink/firmware_plan.h"
#include "configurator/devicelink/frame_codec.h"
#include "configurator/devicelink/monitoring_record.h"
#include "firmware_bytes.h"

using namespace kmx;

namespace
{

// A listening port, the modem process dialling it, and the connection it made.
class DialIn
{
public:
    // Listening on port 0 lets the system pick a free port; the two prepends put --dial and then
    // its address ahead of the test's own arguments.
    explicit DialIn(QStringList args)
    {
        test::ensureApp();
        server_.listen(QHostAddress::LocalHost, 0);
        args.prepend("127.0.0.1:" + QString::number(server_.serverPort()));
        args.prepend("--dial");
        modem_.start(test::binProgram("simmodem"), args);
    }
    // A modem still running is asked to stop and given up to ten seconds; one that ended by itself
    // is left alone.
    ~DialIn()
    {
        if (modem_.state() != QProcess::NotRunning) {
            modem_.terminate();
            modem_.waitForFinished(10000);
        }
    }

    // Waits for the modem's connection; false when none came.
    bool accept()
    {
        // Each accept starts from an empty inbox and read log, so a connection made after a redial
        // sees no bytes of the one before.
        if (!test::waitUntil([&] { return server_.hasPendingConnections(); }))
            return false;
        peer_ = server_.nextPendingConnection();
        inbox_.clear();
        reads_.clear();
        // Every read appends its bytes to the inbox and logs its size, so a test can count the
        // pieces an answer came in; the socket is the handler's context, so the handler goes with
        // it.
        QObject::connect(peer_, &QTcpSocket::readyRead, peer_, [this] {
            const QByteArray got = peer_->readAll();
            reads_.push_back(static_cast<std::size_t>(got.size()));
            inbox_.insert(inbox_.end(), got.begin(), got.end());
        });
        return true;
    }

    void send(ByteView bytes)
    {
        peer_->write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<qint64>(bytes.size()));
        peer_->flush();
    }

    // Sends a request and returns the payload of the answer, reassembled from its reads.
    Bytes ask(std::uint8_t command, ByteView payload)
    {
        return exchange(frame::buildRequest(command, payload), command);
    }
    // Sends bytes and returns the payload of the answer `command` that follows.
    Bytes exchange(ByteView bytes, std::uint8_t command)
    {
        // Only the reads of this exchange are counted.
        reads_.clear();
        send(bytes);
        std::optional<frame::Frame> answer;
        // The frame is parsed at offset 4 once more than 4 bytes are in; waitUntil's own result is
        // not needed, since answer is checked after it.
        test::waitUntil([&] {
            answer = inbox_.size() > 4 ? frame::parseAt(inbox_, 4) : std::nullopt;
            return answer.has_value();
        });
        // A timeout or an answer to another command yields an empty payload and leaves the inbox
        // as it is.
        if (!answer || answer->command != command)
            return {};
        Bytes p(answer->payload.begin(), answer->payload.end());
        // The answer frame is taken to span its payload plus ten bytes from the inbox's start: a
        // 516-byte block answer removes 526 bytes.
        inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<long>(p.size() + 10));
        return p;
    }

    monitoring::MonitoringRecord record()
    {
        // EXPECT rather than ASSERT lets the buffer still be decoded, so the caller gets a record
        // either way.
        monitoring::RecordBuffer buf{};
        EXPECT_TRUE(monitoring::takeMonitoringAnswer(buf, ask(0x22, Bytes{0})));
        return monitoring::decodeRecord(buf);
    }

    // The modem's exit status once it has ended by itself.
    int exitStatus()
    {
        // -1 when the modem is still running after the wait, or ended other than by a normal exit.
        if (!test::waitUntil([&] { return modem_.state() == QProcess::NotRunning; }))
            return -1;
        return modem_.exitStatus() == QProcess::NormalExit ? modem_.exitCode() : -1;
    }

    QTcpSocket* peer() { return peer_; }
    const std::vector<std::size_t>& reads() const { return reads_; }
    QProcess& process() { return modem_; }

private:
    QTcpServer server_;
    QProcess modem_;
    QTcpSocket* peer_ = nullptr;
    Bytes inbox_;
    std::vector<std::size_t> reads_;
};

} // namespace

TEST(SimModemDial, IsServedOverTcpAsOnItsPortWithItsAnswersCut)
{
    test::TempDir dir;
    const Bytes file = sim::firmwareSample();
    test::writeFile(dir.file("fw.bin"), std::string(file.begin(), file.end()));
    const FirmwareHeader header = decodeFirmwareHeader(file);
    // --chunk 100 and --chunk-gap 50 cut each answer into pieces of at most 100 bytes, 50 ms
    // apart; the resume options start the modem with the first 1536 bytes of fw.bin already taken.
    DialIn dial({"--chunk", "100", "--chunk-gap", "50", "--password", "77", "--resume-at", "1536",
                 "--resume-file", QString::fromStdString(dir.file("fw.bin")), "--save-firmware",
                 QString::fromStdString(dir.file("flashed.bin"))});
    ASSERT_TRUE(dial.accept());

    EXPECT_EQ(dial.ask(0x00, {}), (Bytes{1, 0x21, 0, 0, 0x1A}));
    EXPECT_EQ(dial.ask(0x20, Bytes{0}), Bytes{4}) << "the password is asked for";
    // The password goes as two little-endian bytes: 77, 0 is 77.
    EXPECT_EQ(dial.ask(0x25, Bytes{77, 0}), Bytes{0});
    const Bytes block = dial.ask(0x20, Bytes{0});
    ASSERT_EQ(block.size(), 516u);
    // Six pieces 50 ms apart: the far side reads the answer in more than one piece (how
    // many depends on when it gets to read; the pieces themselves are the runner's test).
    EXPECT_GE(dial.reads().size(), 2u) << "526 bytes in pieces of at most 100";
    ByteBuilder write;
    // Block number 0, length 512, then the block without the four bytes that lead its read answer
    // (516 - 4 = 512).
    write.u8(0).u16(512).bytes(ByteView(block).subspan(4));
    EXPECT_EQ(dial.ask(0x21, write.data()), (Bytes{0, 0}));
    EXPECT_FALSE(dial.ask(0x29, Bytes{1}).empty());

    // A request cut in two writes is taken all the same.
    const Bytes id = frame::buildRequest(0x00, {});
    // The first five bytes go out alone and exchange sends the rest.
    dial.send(ByteView(id).first(5));
    EXPECT_EQ(dial.exchange(ByteView(id).subspan(5), 0x00), (Bytes{1, 0x21, 0, 0, 0x1A}));

    const auto r = dial.record();
    EXPECT_EQ(r.flags & monitoring::kResumeFlag, monitoring::kResumeFlag);
    EXPECT_EQ(r.resumeOffset, 1536u);
    // remotePlan from the reported offset lists only the blocks still missing; once all are taken,
    // flashed.bin holds the whole file and the resume flag is gone.
    for (const auto& b : remotePlan(header, r.resumeOffset))
        EXPECT_EQ(dial.ask(0xD1, firmwareBlockPayload(
                                     b, ByteView(file).subspan(b.filePosition, b.length))),
                  Bytes{0});
    EXPECT_EQ(test::readFile(dir.file("flashed.bin")), std::string(file.begin(), file.end()));
    EXPECT_EQ(dial.record().flags & monitoring::kResumeFlag, 0);

    // Without --redial the modem ends with status 0 when the far side closes.
    dial.peer()->close();
    EXPECT_EQ(dial.exitStatus(), 0);
}

TEST(SimModemDial, ARestartDropsTheConnectionAndRedialBringsItBack)
{
    DialIn dial({"--redial"});
    ASSERT_TRUE(dial.accept());
    // The answer is read first; only then does the connection drop.
    EXPECT_EQ(dial.ask(0x04, Bytes{0}), Bytes{0}) << "the answer goes out before the hang-up";
    EXPECT_TRUE(
        test::waitUntil([&] { return dial.peer()->state() != QTcpSocket::ConnectedState; }));
    // With --redial the modem dials the same server again after the drop.
    ASSERT_TRUE(dial.accept()) << "dialled again";
    EXPECT_EQ(dial.ask(0x00, {}), (Bytes{1, 0x21, 0, 0, 0x1A}));
    dial.process().terminate();
    EXPECT_EQ(dial.exitStatus(), 0);

    // Without --redial the same command ends the process by itself, with status 0.
    DialIn once({});
    ASSERT_TRUE(once.accept());
    EXPECT_EQ(once.ask(0x04, Bytes{0}), Bytes{0});
    EXPECT_EQ(once.exitStatus(), 0);
}

TEST(SimModemDial, SaysWhyItCannotDial)
{
    QProcess modem;
    // Nothing listens on port 1, so the dial fails: exit code 1 and the address named on standard
    // error.
    modem.start(test::binProgram("simmodem"), {"--dial", "127.0.0.1:1"});
    ASSERT_TRUE(modem.waitForFinished(20000));
    EXPECT_EQ(modem.exitCode(), 1);
    EXPECT_NE(modem.readAllStandardError().indexOf("cannot dial 127.0.0.1:1"), -1);
}

TEST(SimModemDial, ATransferCutByALostConnectionResumesAfterTheRedial)
{
    const Bytes file = sim::firmwareSample();
    const FirmwareHeader header = decodeFirmwareHeader(file);
    const auto plan = remotePlan(header);
    auto payload = [&](const FirmwareBlock& b) {
        return firmwareBlockPayload(b, ByteView(file).subspan(b.filePosition, b.length));
    };
    DialIn dial({"--redial"});
    ASSERT_TRUE(dial.accept());
    EXPECT_EQ(dial.ask(0xD1, payload(plan[0])), Bytes{0});
    EXPECT_EQ(dial.ask(0xD1, payload(plan[1])), Bytes{0});
    // Two blocks have gone through; abort resets the connection in the middle of the transfer.
    dial.peer()->abort();

    ASSERT_TRUE(dial.accept()) << "dialled again";
    const auto r = dial.record();
    EXPECT_EQ(r.flags & monitoring::kResumeFlag, monitoring::kResumeFlag);
    // The blocks taken so far end at 1024, and the resume value is the sample's version, 7.
    EXPECT_EQ(r.resumeOffset, 1024u);
    EXPECT_EQ(r.resumeValue, 7);
    for (const auto& b : remotePlan(header, r.resumeOffset))
        EXPECT_EQ(dial.ask(0xD1, payload(b)), Bytes{0});
    EXPECT_EQ(dial.record().flags & monitoring::kResumeFlag, 0);
}
