// Flashes a firmware image through `kmxcfg flash` into `simmodem --baud N` on a
// pseudo-terminal and prints the total time beside the wire-time limit: every request and
// answer byte that really went over the line (read from kmxcfg's frame trace), at 10 bits
// per byte. The ratio wire time / total time shows what the configurator's own turnaround
// (quiet time, timers, the search after each restart, scheduling) costs.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "common/bytes.h"
#include "common/programinfo.h"
#include "configurator/devicelink/firmware_file.h"

namespace
{

// Totals taken from kmxcfg's frame trace: bytes and counts of writes and reads, plus the timing of
// each data block and of the end command.
struct Traffic {
    long long requestBytes = 0;
    long long answerBytes = 0;
    int requests = 0;
    int answers = 0;
    // Per data block (0x14): time from its write to the read of its answer, less the wire
    // time of both, in ms.
    std::vector<double> blockExcess;
    // Stays 0 when no 0x14 write appears; countTrace also reads 0 as "not yet set".
    double firstBlockAt = 0; // s from the start of kmxcfg
    double endAnswerAt = 0;  // the answer to 0x15
};

struct TracedLine {
    double at; // s since kmxcfg started
    QByteArray text;
};

// kmxcfg --verbose traces every write as ">>" and every read block as "<<", each followed by
// a line of hex digits.
Traffic countTrace(const std::vector<TracedLine>& lines, int baud)
{
    Traffic t;
    double requestAt = -1;
    long long requestBytes = 0;
    int requestCommand = -1;
    // Works on pairs of a direction line and the hex line after it; the ++i at the end skips the
    // hex line, and the bound i + 1 < size keeps a last lone line from being read as a direction.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray dir = lines[i].text.trimmed();
        if (dir != ">>" && dir != "<<")
            continue;
        const QByteArray hex = lines[i + 1].text.trimmed();
        // Two hex digits per byte, e.g. a 40-digit line is 20 bytes.
        const long long bytes = hex.size() / 2;
        // "QDX4", 16-bit length, direction, then the command.
        const int command = hex.size() >= 16 ? hex.mid(14, 2).toInt(nullptr, 16) : -1;
        // The frame is stamped with the arrival time of its hex line.
        const double at = lines[i + 1].at;
        if (dir == ">>") {
            t.requestBytes += bytes;
            ++t.requests;
            requestAt = at;
            requestBytes = bytes;
            requestCommand = command;
            if (command == 0x14 && t.firstBlockAt == 0)
                t.firstBlockAt = at;
        } else {
            t.answerBytes += bytes;
            ++t.answers;
            // A read counts as a block answer only when the last write was 0x14 and is still
            // unanswered; e.g. a 30-byte request and a 10-byte answer at 19200 bit/s take 400 /
            // 19200 ≈ 20.8 ms of wire, so an answer read 50 ms after the write adds 29.2 ms.
            if (requestCommand == 0x14 && requestAt >= 0)
                t.blockExcess.push_back(1000.0 * (at - requestAt -
                                                  static_cast<double>(requestBytes + bytes) * 10.0 /
                                                      static_cast<double>(baud)));
            if (requestCommand == 0x15)
                t.endAnswerAt = at;
            // Clearing requestAt keeps a second read after the same write from counting as another
            // block answer.
            requestAt = -1;
        }
        ++i;
    }
    return t;
}

// Builds a firmware file for hardware type 0x1A whose image is imageSize bytes from a fixed-seed
// generator, so every run writes the same bytes and the copy simmodem saves can be compared with
// them.
QByteArray firmwareFile(quint32 imageSize)
{
    kmx::FirmwareHeader fields;
    fields.hardware = 0x1A; // the simulated modem's default type
    fields.version = 9;
    fields.build1 = 2026;
    fields.build2 = 1216;
    fields.build3 = 1;
    kmx::Bytes image(imageSize);
    std::mt19937 random(12345);
    for (auto& b : image)
        b = static_cast<std::uint8_t>(random());
    const kmx::Bytes f = kmx::encodeFirmwareFile(fields, image);
    return QByteArray(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (kmx::versionRequested(argc, argv))
        return kmx::printVersion("bench_firmware_flash");
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Flashes a firmware image through kmxcfg flash into simmodem --baud on a "
        "pseudo-terminal; prints the total time beside the wire-time limit.");
    parser.addHelpOption();
    parser.addOption({"size", "image size in bytes (default 131072)", "bytes", "131072"});
    parser.addOption(
        {"baud", "line speed of the simulated modem (default 19200)", "bit/s", "19200"});
    parser.addOption({"runs", "number of updates (default 1)", "n", "1"});
    parser.addOption(
        {"bin", "folder of kmxcfg and simmodem (default: ../bin beside this program)", "dir"});
    parser.process(app);
    const quint32 size = parser.value("size").toUInt();
    const int baud = parser.value("baud").toInt();
    // Runs below 1 become 1; a non-numeric size or baud reads as 0 and is refused just below.
    const int runs = std::max(1, parser.value("runs").toInt());
    const QString bin = parser.isSet("bin") ? parser.value("bin")
                                            : QCoreApplication::applicationDirPath() + "/../bin";
    if (size == 0 || baud <= 0) {
        std::fprintf(stderr, "bench_firmware_flash: --size and --baud must be above 0\n");
        return 2;
    }

    QTemporaryDir dir;
    const QString fw = dir.filePath("fw.bin"), saved = dir.filePath("saved.bin"),
                  port = dir.filePath("modem");
    const QByteArray image = firmwareFile(size);
    QFile out(fw);
    if (!out.open(QIODevice::WriteOnly) || out.write(image) != image.size())
        return 1;
    out.close();

    std::printf("image %u bytes (file %lld), simmodem --baud %d, %d run(s)\n", size,
                static_cast<long long>(image.size()), baud, runs);
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        QFile::remove(saved);
        QProcess modem;
        modem.start(bin + "/simmodem",
                    {"--baud", QString::number(baud), "--link", port, "--save-firmware", saved});
        // kmxcfg is started only after simmodem has started and then printed some output, each
        // within 10 s.
        if (!modem.waitForStarted(10000) || !modem.waitForReadyRead(10000)) {
            std::fprintf(stderr, "bench_firmware_flash: simmodem did not start\n");
            return 1;
        }
        QProcess flash;
        QElapsedTimer clock;
        clock.start();
        // With --verbose, kmxcfg writes the frame trace that the loop below reads from its
        // standard error.
        flash.start(bin + "/kmxcfg", {"flash", "--port", port, fw, "--verbose"});
        // Each trace line is stamped as it arrives.
        std::vector<TracedLine> lines;
        // Every line read in one call gets the same stamp, the moment the call began.
        auto take = [&] {
            const double now = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            while (flash.canReadLine())
                lines.push_back({now, flash.readLine()});
        };
        flash.setReadChannel(QProcess::StandardError);
        while (flash.state() != QProcess::NotRunning) {
            // Waits at most 50 ms for output, so a line's stamp trails its arrival by about that
            // wait at most.
            flash.waitForReadyRead(50);
            take();
        }
        // The total is taken before the last take(), so reading the leftover lines is not timed.
        const double total = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        take();
        modem.terminate();
        modem.waitForFinished(10000);

        const Traffic t = countTrace(lines, baud);
        // Wire time at 10 bits per byte, e.g. 100 000 bytes at 19200 bit/s take about 52.1 s.
        const double wire =
            static_cast<double>(t.requestBytes + t.answerBytes) * 10.0 / static_cast<double>(baud);
        QFile savedFile(saved);
        // The saved file must equal, byte for byte, the firmware file written to fw.bin; a saved
        // file that is missing or cannot be opened counts as different.
        const bool same = savedFile.open(QIODevice::ReadOnly) && savedFile.readAll() == image;
        // A run counts as flashed only when kmxcfg ended normally with code 0 and the saved copy
        // matched.
        const bool ok = flash.exitStatus() == QProcess::NormalExit && flash.exitCode() == 0 && same;
        failures += ok ? 0 : 1;
        std::printf("run %d: %s, total %.3f s, wire-time limit %.3f s (%lld request + %lld answer "
                    "bytes in %d writes / %d reads), wire/total %.1f %%, turnaround %.1f ms per "
                    "answer\n",
                    run, ok ? "flashed" : "FAILED", total, wire, t.requestBytes, t.answerBytes,
                    t.requests, t.answers, 100.0 * wire / total,
                    t.answers ? 1000.0 * (total - wire) / t.answers : 0.0);
        if (!t.blockExcess.empty()) {
            // Sorted copy: index size / 2 is the median (the upper middle for an even count),
            // front and back are min and max.
            std::vector<double> e = t.blockExcess;
            std::sort(e.begin(), e.end());
            double sum = 0;
            for (double v : e)
                sum += v;
            std::printf("  per data block beyond its wire time: mean %.1f ms, median %.1f ms, "
                        "min %.1f ms, max %.1f ms (%zu blocks)\n",
                        sum / static_cast<double>(e.size()), e[e.size() / 2], e.front(), e.back(),
                        e.size());
            std::printf("  start to the first block %.3f s; the end answer to exit %.3f s\n",
                        t.firstBlockAt, total - t.endAnswerAt);
        }
        if (!ok)
            std::printf("  kmxcfg exit %d, saved file %s\n  %s\n", flash.exitCode(),
                        same ? "equal" : "differs or missing",
                        flash.readAllStandardOutput().constData());
        std::fflush(stdout);
    }
    // Exit code 1 when any run failed.
    return failures ? 1 : 0;
}
