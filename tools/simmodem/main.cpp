// simmodem: a simulated KMX modem on a pseudo-terminal, for trying the configurator and
// kmxcfg without hardware. Prints the port to open and the KMX_PORTS entry that declares it.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "pty_port.h"
#include "sim_modem.h"

namespace
{

std::atomic<bool> stopRequested{false};
void onSignal(int)
{
    stopRequested = true;
}

const char* const kUsage =
    "Usage: simmodem [--link PATH] [--type N] [--bootloader] [--boot-version N]\n"
    "                [--silent] [--garbage] [--bad-crc] [--double] [--split] [--verbose]\n"
    "  --link PATH       also reach the port through a symbolic link at PATH\n"
    "  --type N          device type byte (default 0x1A, 3G; 0x0A 2G, 0x2A NB-IoT)\n"
    "  --bootloader      start in bootloader mode (identify answers mode 0)\n"
    "  --boot-version N  bootloader version byte (default 0x21, v2.1)\n"
    "  --silent          never answer\n"
    "  --garbage         put bytes that are no frame before every answer\n"
    "  --bad-crc         spoil the CRC of every answer\n"
    "  --double          send every answer twice in one write\n"
    "  --split           cut every answer in two with a pause between the halves\n"
    "  --verbose         log requests and answers to standard error\n";

bool parseByte(const char* text, std::uint8_t* out)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (!*text || *end || v > 0xFF)
        return false;
    *out = static_cast<std::uint8_t>(v);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    kmx::sim::ModemState state;
    kmx::sim::Faults faults;
    std::string linkPath;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--link" && hasValue)
            linkPath = argv[++i];
        else if (a == "--type" && hasValue && parseByte(argv[i + 1], &state.type))
            ++i;
        else if (a == "--boot-version" && hasValue && parseByte(argv[i + 1], &state.bootVersion))
            ++i;
        else if (a == "--bootloader")
            state.mode = 0;
        else if (a == "--silent")
            faults.silent = true;
        else if (a == "--garbage")
            faults.garbage = true;
        else if (a == "--bad-crc")
            faults.badCrc = true;
        else if (a == "--double")
            faults.doubleFrame = true;
        else if (a == "--split")
            faults.splitFrame = true;
        else if (a == "--verbose")
            verbose = true;
        else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "simmodem: bad argument \"%s\"\n%s", a.c_str(), kUsage);
            return 2;
        }
    }

    kmx::sim::PtyPort port;
    std::string error;
    if (!port.open(linkPath, &error)) {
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

    kmx::sim::SimModem modem(state, faults);
    if (verbose)
        modem.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };

    using namespace std::chrono_literals;
    while (!stopRequested) {
        const kmx::Bytes block = port.readBlock(200ms, 20ms);
        if (!port.lastError().empty()) {
            std::fprintf(stderr, "simmodem: %s\n", port.lastError().c_str());
            return 1;
        }
        if (block.empty())
            continue;
        const auto writes = modem.handleBlock(block);
        for (std::size_t i = 0; i < writes.size(); ++i) {
            if (i > 0 && faults.splitFrame)
                std::this_thread::sleep_for(150ms); // longer than the receiver's quiet time
            if (!port.write(writes[i]))
                std::fprintf(stderr, "simmodem: %s\n", port.lastError().c_str());
        }
        if (modem.state().restartRequested) {
            // The USB port goes away while the modem restarts: what was not read is lost.
            modem.state().restartRequested = false;
            std::this_thread::sleep_for(100ms);
            if (!port.dropUnread())
                std::fprintf(stderr, "simmodem: %s\n", port.lastError().c_str());
        }
    }
    port.close();
    return 0;
}
