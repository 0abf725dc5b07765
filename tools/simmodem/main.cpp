// simmodem: a simulated KMX modem on a pseudo-terminal, for trying the configurator and
// kmxcfg without hardware. Prints the port to open and the KMX_PORTS entry that declares it.
// With --dial it is a field modem that dials in to the remote-configuration port instead.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <poll.h>
#include <string>

#include "common/atomicfile.h"
#include "common/programinfo.h"
#include "configurator/devicelink/firmware_file.h"
#include "modem_runner.h"
#include "pty_port.h"
#include "sim_modem.h"
#include "sim_options.h"
#include "tcp_link.h"

namespace
{

// Set by the signal handler and checked by the serve loop and the redial wait. It is atomic so the
// handler's write is seen by the loop.
std::atomic<bool> stopRequested{false};
void onSignal(int)
{
    stopRequested = true;
}

void report(const std::string& what)
{
    std::fprintf(stderr, "simmodem: %s\n", what.c_str());
}

// Microseconds since the first call. A steady clock keeps pacing unaffected by changes to the wall
// clock.
std::uint64_t nowUs()
{
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
}

// For example, 1'500'000 µs gives {1 s, 500'000'000 ns}.
timespec timespecOf(std::uint64_t us)
{
    return {static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
}

// Waits until `fd` is readable or `deadlineUs` has come (at most 200 ms, to see signals).
bool waitReadable(int fd, std::optional<std::uint64_t> deadlineUs)
{
    // The wait is capped so the loop rechecks stopRequested even when the line is quiet.
    std::uint64_t waitUs = 200'000;
    if (deadlineUs) {
        const std::uint64_t now = nowUs();
        // A deadline already passed gives a zero wait, so ppoll returns at once.
        waitUs = std::min(waitUs, *deadlineUs > now ? *deadlineUs - now : 0);
    }
    pollfd p{fd, POLLIN, 0};
    const timespec ts = timespecOf(waitUs);
    // Hang-up and error count as readable, so the following read can see that the link ended.
    return ::ppoll(&p, 1, &ts, nullptr) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

// What the loop needs of a link: its descriptor, one read, one write, and what a restart of
// the modem does to it (false: the link is dropped).
struct LinkOps {
    int fd = -1;
    std::function<kmx::Bytes(bool* ended)> read;
    std::function<bool(kmx::ByteView)> write;
    std::function<bool()> restart;
};

// Stopped: a signal arrived. Ended: the link closed or failed. Restarted: a modem restart dropped
// the link.
enum class LinkEnd { Stopped, Ended, Restarted };

// Serves the modem on one link until a signal, the end of the link or a restart that drops it.
LinkEnd serve(kmx::sim::SimModem& modem, const kmx::sim::LineSettings& line, LinkOps& link)
{
    // A new runner for each link, so the queues, pacers and frame state start empty on every
    // connection.
    kmx::sim::ModemRunner runner(modem, line);
    while (!stopRequested) {
        // Due output is written first. takeRestart is true only once nothing waits to be written,
        // so the restart answer has gone out before the link is restarted.
        for (const kmx::Bytes& w : runner.due(nowUs()))
            if (!link.write(w))
                return LinkEnd::Ended;
        if (runner.takeRestart(nowUs()) && !link.restart())
            return LinkEnd::Restarted;
        // On a timeout the loop goes round again, and due() does the timed work.
        if (!waitReadable(link.fd, runner.nextDueUs()))
            continue;
        bool ended = false;
        const kmx::Bytes bytes = link.read(&ended);
        if (ended)
            return LinkEnd::Ended;
        runner.received(bytes, nowUs());
    }
    return LinkEnd::Stopped;
}

int runOnPty(kmx::sim::SimModem& modem, const kmx::sim::Options& options)
{
    kmx::sim::PtyPort port;
    std::string error;
    if (!port.open(options.linkPath, &error)) {
        report(error);
        return 1;
    }
    std::printf("port: %s\n", port.portPath().c_str());
    std::printf("KMX_PORTS=%s=STMicroelectronics Virtual COM Port (simulated)\n",
                port.portPath().c_str());
    std::fflush(stdout);
    LinkOps ops;
    ops.fd = port.fd();
    // Any error the port has recorded is taken as the end of the link.
    ops.read = [&](bool* ended) {
        kmx::Bytes bytes = port.readSome();
        *ended = !port.lastError().empty();
        return bytes;
    };
    // A failed write is reported but not treated as the end: the pty keeps being served.
    ops.write = [&](kmx::ByteView data) {
        if (!port.write(data))
            report(port.lastError());
        return true;
    };
    // The pty itself stays open across a restart.
    ops.restart = [&] {
        // The USB port goes away while the modem restarts: what was not read is lost.
        if (!port.dropUnread())
            report(port.lastError());
        return true;
    };
    // The exit status is 1 only when the link ended; a signal gives 0.
    const LinkEnd end = serve(modem, options.line, ops);
    if (end == LinkEnd::Ended)
        report(port.lastError());
    port.close();
    return end == LinkEnd::Ended ? 1 : 0;
}

int runDialling(kmx::sim::SimModem& modem, const kmx::sim::Options& options)
{
    // The pause between dial attempts, and after a dropped connection when redialling.
    constexpr std::uint64_t kRedialUs = 1'000'000;
    kmx::sim::TcpLink link;
    for (;;) {
        std::string error;
        // A failed dial ends the program with 1 unless redialling is on, in which case it waits
        // and tries again.
        if (!link.dial(*options.dial, &error)) {
            report(error);
            if (!options.redial)
                return 1;
        } else {
            std::printf("connected: %s\n", link.peer().c_str());
            std::fflush(stdout);
            LinkOps ops;
            ops.fd = link.fd();
            ops.read = [&](bool* ended) { return link.readSome(ended); };
            ops.write = [&](kmx::ByteView data) { return link.write(data); };
            ops.restart = [] { return false; }; // a restarting modem drops its connection
            const LinkEnd end = serve(modem, options.line, ops);
            if (!link.lastError().empty())
                report(link.lastError());
            link.close();
            std::printf("%s\n", end == LinkEnd::Restarted ? "restarted: connection dropped"
                                                          : "disconnected");
            std::fflush(stdout);
            // A signal, or a disconnect without redial, ends the program with 0. Otherwise it
            // dials again after the pause.
            if (end == LinkEnd::Stopped || !options.redial)
                return 0;
        }
        const timespec ts = timespecOf(kRedialUs); // or until a signal
        ::ppoll(nullptr, 0, &ts, nullptr);
        if (stopRequested)
            return 0;
    }
}

// Only with a firmware path does the modem get a keepFirmware hook. The hook returns an empty
// string on success and the error text otherwise. The path is captured by value, so the hook does
// not depend on `options` staying alive.
void setUpFirmware(kmx::sim::Options& options)
{
    const std::string path = options.firmwarePath;
    if (path.empty())
        return;
    options.state.keepFirmware = [path](kmx::ByteView file) {
        const auto saved = kmx::replaceFileContents(path, file, true);
        const std::string error = saved ? std::string() : saved.error();
        if (saved)
            std::fprintf(stderr, "simmodem: firmware of %zu bytes saved to %s\n", file.size(),
                         path.c_str());
        else
            report("cannot save the firmware to " + path + ": " + error);
        return error;
    };
}

// A firmware file to try the update with: version 9, build 2026.1216.01, 64 KiB of image.
int writeSampleFirmware(const std::string& path, std::uint8_t type)
{
    kmx::FirmwareHeader fields;
    fields.hardware = type;
    fields.version = 9;
    fields.build1 = 2026;
    fields.build2 = 1216;
    fields.build3 = 1;
    // 64 KiB filled by an xorshift generator from a fixed seed, so every run writes the same
    // image.
    kmx::Bytes image(64 * 1024);
    std::uint32_t x = 2463534242u;
    for (auto& b : image) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    const auto written =
        kmx::replaceFileContents(path, kmx::encodeFirmwareFile(fields, image), true);
    if (!written) {
        std::fprintf(stderr, "simmodem: cannot write %s: %s\n", path.c_str(),
                     written.error().c_str());
        return 1;
    }
    std::printf("firmware: %s\n", path.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // --version is answered before any option parsing.
    if (kmx::versionRequested(argc, argv))
        return kmx::printVersion("simmodem");
    auto parsed = kmx::sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed) {
        return kmx::usageError("simmodem", parsed.error());
    }
    kmx::sim::Options options = std::move(parsed.value());
    if (options.help) {
        std::fputs(kmx::sim::kUsage, stdout);
        return 0;
    }
    // This runs before the config file is loaded, so the hardware byte is the type set by the
    // options. The modem itself is never started.
    if (!options.makeFirmwarePath.empty())
        return writeSampleFirmware(options.makeFirmwarePath, options.state.type);
    if (!options.configPath.empty()) {
        // The config is loaded before the interrupted transfer, so the transfer is applied to the
        // configured state. Either failure exits with 2.
        const std::string error = kmx::sim::loadConfigFile(options.configPath, options.state);
        if (!error.empty()) {
            report(error);
            return 2;
        }
    }
    if (options.resumeAt) {
        const std::string error =
            kmx::sim::loadInterruptedTransfer(options.resumeFile, *options.resumeAt, options.state);
        if (!error.empty()) {
            report(error);
            return 2;
        }
    }
    // The firmware hook must be set before the state is moved into the modem.
    setUpFirmware(options);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);

    // options.state is moved from here on; later reads go through modem.state().
    kmx::sim::SimModem modem(std::move(options.state), options.faults);
    if (options.verbose)
        modem.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    const int status = options.dial ? runDialling(modem, options) : runOnPty(modem, options);
    // The state is saved however the link ended. A failed save turns the status into 1.
    if (!options.savePath.empty()) {
        const std::string saveError = kmx::sim::saveConfigFile(options.savePath, modem.state());
        if (!saveError.empty()) {
            report("cannot save " + options.savePath + ": " + saveError);
            return 1;
        }
    }
    return status;
}
