// simmodem: a simulated KMX modem on a pseudo-terminal, for trying the configurator and
// kmxcfg without hardware. Prints the port to open and the KMX_PORTS entry that declares it.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>

#include "common/atomicfile.h"
#include "modem_runner.h"
#include "pty_port.h"
#include "sim_modem.h"
#include "sim_options.h"

namespace
{

std::atomic<bool> stopRequested{false};
void onSignal(int)
{
    stopRequested = true;
}

std::uint64_t nowUs()
{
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
}

// Waits until `fd` is readable or `deadlineUs` has come (at most 200 ms, to see signals).
bool waitReadable(int fd, std::optional<std::uint64_t> deadlineUs)
{
    std::uint64_t waitUs = 200'000;
    if (deadlineUs) {
        const std::uint64_t now = nowUs();
        waitUs = std::min(waitUs, *deadlineUs > now ? *deadlineUs - now : 0);
    }
    pollfd p{fd, POLLIN, 0};
    const timespec ts{static_cast<time_t>(waitUs / 1'000'000),
                      static_cast<long>(waitUs % 1'000'000) * 1000};
    return ::ppoll(&p, 1, &ts, nullptr) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

void setUpFirmware(kmx::sim::Options& options)
{
    const std::string path = options.firmwarePath;
    if (path.empty())
        return;
    options.state.keepFirmware = [path](kmx::ByteView file) {
        std::string error = kmx::replaceFileContents(path, file, true);
        if (error.empty())
            std::fprintf(stderr, "simmodem: firmware of %zu bytes saved to %s\n", file.size(),
                         path.c_str());
        else
            std::fprintf(stderr, "simmodem: cannot save the firmware to %s: %s\n", path.c_str(),
                         error.c_str());
        return error;
    };
}

} // namespace

int main(int argc, char** argv)
{
    auto parsed = kmx::sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed) {
        std::fprintf(stderr, "simmodem: %s (see simmodem --help)\n", parsed.error().c_str());
        return 2;
    }
    kmx::sim::Options options = std::move(parsed.value());
    if (options.help) {
        std::fputs(kmx::sim::kUsage, stdout);
        return 0;
    }
    if (!options.configPath.empty()) {
        const std::string error = kmx::sim::loadConfigFile(options.configPath, options.state);
        if (!error.empty()) {
            std::fprintf(stderr, "simmodem: %s\n", error.c_str());
            return 2;
        }
    }
    if (options.resumeAt) {
        const std::string error =
            kmx::sim::loadInterruptedTransfer(options.resumeFile, *options.resumeAt, options.state);
        if (!error.empty()) {
            std::fprintf(stderr, "simmodem: %s\n", error.c_str());
            return 2;
        }
    }
    setUpFirmware(options);

    kmx::sim::PtyPort port;
    std::string error;
    if (!port.open(options.linkPath, &error)) {
        std::fprintf(stderr, "simmodem: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);

    std::printf("port: %s\n", port.portPath().c_str());
    std::printf("KMX_PORTS=%s=STMicroelectronics Virtual COM Port (simulated)\n",
                port.portPath().c_str());
    std::fflush(stdout);

    kmx::sim::SimModem modem(std::move(options.state), options.faults);
    if (options.verbose)
        modem.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    kmx::sim::ModemRunner runner(modem, options.line);

    int status = 0;
    while (!stopRequested) {
        for (const kmx::Bytes& w : runner.due(nowUs()))
            if (!port.write(w))
                std::fprintf(stderr, "simmodem: %s\n", port.lastError().c_str());
        if (runner.takeRestart(nowUs()) && !port.dropUnread())
            std::fprintf(stderr, "simmodem: %s\n", port.lastError().c_str());
        if (!waitReadable(port.fd(), runner.nextDueUs()))
            continue;
        const kmx::Bytes bytes = port.readSome();
        if (!port.lastError().empty()) {
            std::fprintf(stderr, "simmodem: %s\n", port.lastError().c_str());
            status = 1;
            break;
        }
        runner.received(bytes, nowUs());
    }
    port.close();
    if (!options.savePath.empty()) {
        const std::string saveError = kmx::sim::saveConfigFile(options.savePath, modem.state());
        if (!saveError.empty()) {
            std::fprintf(stderr, "simmodem: cannot save %s: %s\n", options.savePath.c_str(),
                         saveError.c_str());
            return 1;
        }
    }
    return status;
}
