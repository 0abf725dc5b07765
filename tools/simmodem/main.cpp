// simmodem: a simulated KMX modem on a pseudo-terminal, for trying the configurator and
// kmxcfg without hardware. Prints the port to open and the KMX_PORTS entry that declares it.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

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

bool writeAll(kmx::sim::PtyPort& port, const std::vector<kmx::Bytes>& writes, bool split)
{
    using namespace std::chrono_literals;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (i > 0 && split)
            std::this_thread::sleep_for(150ms); // longer than the receiver's quiet time
        if (!port.write(writes[i])) {
            std::fprintf(stderr, "simmodem: %s\n", port.lastError().c_str());
            return false;
        }
    }
    return true;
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

    const kmx::sim::Faults faults = options.faults;
    kmx::sim::SimModem modem(std::move(options.state), faults);
    if (options.verbose)
        modem.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };

    using namespace std::chrono_literals;
    int status = 0;
    while (!stopRequested) {
        const kmx::Bytes block = port.readBlock(200ms, 20ms);
        if (!port.lastError().empty()) {
            std::fprintf(stderr, "simmodem: %s\n", port.lastError().c_str());
            status = 1;
            break;
        }
        if (block.empty()) {
            writeAll(port, modem.pendingWrites(), faults.splitFrame);
            continue;
        }
        const auto writes = modem.handleBlock(block);
        if (!writes.empty() && faults.lateMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(faults.lateMs));
        writeAll(port, writes, faults.splitFrame);
        if (modem.state().restartRequested) {
            // The USB port goes away while the modem restarts: what was not read is lost.
            modem.state().restartRequested = false;
            std::this_thread::sleep_for(100ms);
            if (!port.dropUnread())
                std::fprintf(stderr, "simmodem: %s\n", port.lastError().c_str());
        }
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
