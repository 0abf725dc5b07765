// The remote firmware transfer of the link session against the simulated field modem that
// dials in over TCP: the session's requests go to the accepted socket, its answers come
// back through the link's block analysis, as remote configuration routes them.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

#include "common/tests/tempdir.h"
#include "fakes.h"
#include "firmware_samples.h"
#include "simmodem_process.h"

using namespace kmx;

namespace
{

// Each test drives one LinkSession through a real TCP connection to a simulated modem child
// process, and records how the firmware transfer ended.
class RemoteFirmware : public ::testing::Test
{
protected:
    RemoteFirmware() : lang(test::productLanguageFile(), "english")
    {
        // The end hook only records how the transfer finished; tests wait until `ended` holds a
        // value rather than polling the session.
        session.firmware().setEndHook([this](FirmwareEnd how, const std::string&) { ended = how; });
    }
    ~RemoteFirmware() override
    {
        // The simulated modem is a separate process, so it is stopped here and given up to kWaitMs
        // to exit before the fixture goes away.
        modem.terminate();
        modem.waitForFinished(test::kWaitMs);
    }

    // The modem dials in, is identified and its monitoring record read.
    bool connectModem(const QStringList& args)
    {
        // Port 0 lets the system pick a free local port; serverPort() then passes the chosen
        // number to the modem's --dial argument.
        if (!server.listen(QHostAddress::LocalHost, 0))
            return false;
        modem.start(QString(std::getenv("KMX_BIN_DIR")) + "/simmodem",
                    QStringList{"--dial", "127.0.0.1:" + QString::number(server.serverPort())} +
                        args);
        if (!server.waitForNewConnection(test::kWaitMs))
            return false;
        socket = server.nextPendingConnection();
        // Whatever bytes are available on the socket go straight to the link's block analysis, so
        // answers reach the session as they arrive.
        QObject::connect(socket, &QTcpSocket::readyRead, [this] {
            const QByteArray block = socket->readAll();
            session.link().analyseBlock(
                ByteView(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()));
        });
        // Requests from the link are written to the accepted socket; the returned count is
        // QTcpSocket::write's result, which is -1 on error.
        session.link().setRemote(true, "127.0.0.1", [this](ByteView b) {
            return static_cast<int>(socket->write(reinterpret_cast<const char*>(b.data()),
                                                  static_cast<qint64>(b.size())));
        });
        // Command 0x00 with an empty payload is the identify request; the modem counts as accepted
        // once the session state reports connected.
        session.link().SendCommand(0x00, {});
        if (!QTest::qWaitFor([&] { return session.state().connected; }, test::kWaitMs))
            return false;
        const std::uint8_t record[1] = {0x00};
        // Command 0x22 with the single byte 0x00 reads the monitoring record; its arrival is
        // detected through the first redraw of the recording view.
        session.link().SendCommand(0x22, record);
        return QTest::qWaitFor([&] { return view.redraws > 0; }, test::kWaitMs);
    }

    // QCoreApplication keeps references to argc and argv, so they are members declared before
    // `app` and outlive it.
    int argc = 1;
    char arg0[8] = "test";
    char* argv[1] = {arg0};
    QCoreApplication app{argc, argv};
    test::TempDir dir;
    test::FakeTransport transport;
    test::FakePorts ports;
    test::RecordingView view;
    LanguageFile lang;
    test::FakeEditor editor;
    // Members are built in declaration order, so the session is constructed after every fake it is
    // given.
    LinkSession session{transport, ports, view, lang, editor};
    QTcpServer server;
    QTcpSocket* socket = nullptr;
    QProcess modem;
    std::optional<FirmwareEnd> ended;
};

// What an interrupted transfer leaves, and how the question is answered: the modem ends up
// with the whole file either way.
struct Row {
    const char* name;
    bool interrupted;
    bool yes;
};

class RemoteFirmwareRows : public RemoteFirmware, public ::testing::WithParamInterface<Row>
{
};

TEST_P(RemoteFirmwareRows, TheModemTakesTheWholeFile)
{
    const Row row = GetParam();
    const std::string fw = dir.file("fw.bin");
    test::writeFile(fw, firmware_samples::firmwareBytes({.hardware = 0x1A, .imageSize = 2500}));
    QStringList args = {"--save-firmware", QString::fromStdString(dir.file("saved.bin"))};
    // An interrupted run starts the modem as if it already holds the first 1536 bytes of this same
    // file.
    if (row.interrupted)
        args << "--resume-at"
             << "1536"
             << "--resume-file" << QString::fromStdString(fw);
    ASSERT_TRUE(connectModem(args));

    view.answerYes = row.yes;
    ASSERT_TRUE(session.firmware().openFile(fw));
    session.firmware().start();
    // A question about resuming appears only when the modem reports a partial transfer; it names
    // the resume offset, 1536.
    if (row.interrupted)
        EXPECT_EQ(view.questions, std::vector<std::string>{lang.GetMessageA(52) + "7" +
                                                           lang.GetMessageA(53) + "1536"});
    else
        EXPECT_TRUE(view.questions.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, test::kWaitMs))
        << view.message();
    EXPECT_EQ(*ended, FirmwareEnd::Delivered) << view.message();
    EXPECT_EQ(view.message(), lang.GetMessageA(55));
    // Resumed at 1536: three blocks of the six.
    const std::size_t sentFrom = row.interrupted && row.yes ? 1536 : 0;
    // First progress value: fresh or declined gives 512*100/3012 = 16; a resumed run gives
    // 2048*100/3012 = 67 in integer division.
    EXPECT_EQ(view.firmwareProgress.front(), (sentFrom + 512) * 100 / 3012);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFile::exists(QString::fromStdString(dir.file("saved.bin"))); },
        test::kWaitMs));
    // The saved copy must match the source byte for byte in all three rows.
    EXPECT_EQ(test::readFile(dir.file("saved.bin")), test::readFile(fw));
}

// Each row's name becomes the test's suffix, such as
// Resume/RemoteFirmwareRows.TheModemTakesTheWholeFile/ResumedNo.
INSTANTIATE_TEST_SUITE_P(Resume, RemoteFirmwareRows,
                         ::testing::Values(Row{"Fresh", false, false},
                                           Row{"ResumedYes", true, true},
                                           Row{"ResumedNo", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
