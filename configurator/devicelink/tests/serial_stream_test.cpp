// The real serial port on a pseudo-terminal while a device sends without a pause: the port's
// buffer stays bounded, and the answer that comes once the stream stops is still found.
#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "configurator/devicelink/device_link.h"
#include "configurator/devicelink/frame_codec.h"
#include "configurator/devicelink/qt_serial_transport.h"
#include "configurator/devicelink/receive_buffer.h"
#include "fakes.h"

namespace
{

using namespace kmx;

TEST(SerialStream, AStreamWithoutPausesKeepsTheBufferBounded)
{
    int argc = 1;
    char arg0[8] = "test";
    char* argv[1] = {arg0};
    QCoreApplication app(argc, argv);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);

    QtSerialTransport transport;
    test::FakePorts ports;
    ports.add(slave, true);
    test::RecordingView view;
    view.traceShown = true;
    LanguageFile lang(test::productLanguageFile(), "english");
    DeviceLink link(transport, ports, view, lang);
    link.devicePresenceCheck();
    ASSERT_TRUE(link.OpenPort(slave)) << link.lastOpenError();
    std::vector<Bytes> answers;
    link.setAnswerHandler(0x22, [&](ByteView p) { answers.emplace_back(p.begin(), p.end()); });

    // 2 MiB of bytes that hold no frame, then a monitoring answer.
    constexpr std::size_t kChunk = 4096, kChunks = 512;
    const Bytes answer = frame::buildAnswer(0x22, Bytes(515, 0x42));
    std::atomic<bool> written{false};
    std::thread writer([&] {
        const Bytes junk(kChunk, 0x5A);
        for (std::size_t i = 0; i < kChunks; ++i)
            for (std::size_t at = 0; at < junk.size();) {
                const ssize_t n = ::write(master, junk.data() + at, junk.size() - at);
                if (n > 0)
                    at += static_cast<std::size_t>(n);
            }
        ::write(master, answer.data(), answer.size());
        written = true;
    });
    std::size_t largest = 0;
    // The stream keeps the quiet time from running out: nothing is read meanwhile.
    while (!written) {
        QTest::qWait(1);
        largest = std::max(largest, transport.buffered());
    }
    writer.join();
    // Then the ticks of the 10 ms timer, driven by hand, until the answer is read.
    for (int tick = 0; answers.empty() && tick < 3000; ++tick) {
        QTest::qWait(10);
        largest = std::max(largest, transport.buffered());
        link.Timer1Timer();
    }
    EXPECT_LE(largest, ReceiveBuffer::kBound);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], Bytes(answer.begin() + 8, answer.end() - 2));
    // The dropped bytes are told as a count, never as their bytes.
    std::size_t counts = 0;
    for (const std::string& line : view.traceLines) {
        counts += line.find("more bytes dropped") != std::string::npos ? 1 : 0;
        EXPECT_LE(line.size(), 2 * frame::kReceiveBufferSize);
    }
    EXPECT_GE(counts, 1u);
    link.ClosePort();
    ::close(master);
}

} // namespace
