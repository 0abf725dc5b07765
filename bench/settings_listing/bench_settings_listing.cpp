// Time of the dispatcher's modem listing (GetModemCount, then GetModemParams for each
// index) on a settings file of many modem sections, read through the service's backend
// exactly as the dispatcher commands read it.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common/programinfo.h"
#include "server/service/servicedispatcherbackend.h"
#include "server/service/tserverkmx.h"

namespace
{

using Clock = std::chrono::steady_clock;

// Wall time on the steady clock since start, as fractional seconds so calls far shorter than a
// second still show.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One [Config] section with two ports, then `sections` modem sections with CRLF line ends. Each
// IMEI is 350000000000000 plus the index, so all section names differ. The serial wraps at 65536,
// so index 65537 gets serial 1.
void writeSettings(const std::string& path, int sections)
{
    std::ofstream out(path, std::ios::binary);
    out << "[Config]\r\nmodemsport=10300\r\ndispport=10301\r\n";
    for (int i = 0; i < sections; ++i) {
        const std::string imei = std::to_string(350000000000000LL + i);
        out << "[Modem" << imei << "]\r\nimei=" << imei
            << "\r\ntype=KMX 232(485)\r\nname=Bench\r\nfw=03.0007.0000\r\nnumber1=+70000000000"
               "\r\nnumber2=\r\nserial="
            << i % 65536 << "\r\ntcpport=0\r\ncomport=0\r\ntomodem=\r\n";
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (kmx::versionRequested(argc, argv))
        return kmx::printVersion("bench_settings_listing");
    int sections = 10000;
    int requests = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sections") == 0 && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, and 0 requests means the full listing.
            sections = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--requests") == 0 && i + 1 < argc) {
            requests = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: bench_settings_listing [--sections N] [--requests R]\n"
                         "  Writes a settings file of N modem sections (default 10000), then\n"
                         "  times GetModemCount and R GetModemParams spread over the list\n"
                         "  (default 20; 0 lists every index, as the dispatcher does).\n");
            // --help exits with 0. Any other unknown argument, or a flag with no value after it,
            // exits with 2.
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir home, comDir;
    if (!home.isValid() || !comDir.isValid())
        return 1;
    // The settings file is written into the home folder before the service is built on that
    // folder.
    writeSettings(home.filePath(kmx::TServerKMX::kSettingsFileName).toStdString(), sections);
    kmx::TServerKMX service(home.path(), comDir.path());
    kmx::ServiceDispatcherBackend backend(service);

    auto start = Clock::now();
    const std::size_t count = backend.modemCount();
    const double countTime = secondsSince(start);
    std::printf("sections %d: GetModemCount %.4f s (count %zu)\n", sections, countTime, count);

    // With requests 0 every index is asked, as in the dispatcher's own full listing.
    const std::size_t asked = requests > 0 ? std::size_t(requests) : count;
    start = Clock::now();
    std::size_t found = 0;
    for (std::size_t i = 0; i < asked; ++i) {
        // Spreads the sample evenly over the list. Count 10000 with 20 requests asks 0, 500, 1000,
        // …, 9500, and every index stays below count when count is above 0.
        const std::size_t index = requests > 0 ? (count * i) / asked : i;
        found += backend.modemSectionAt(index).has_value() ? 1 : 0;
    }
    const double paramsTime = secondsSince(start);
    std::printf("GetModemParams: %zu requests %.3f s, %.4f s each (%zu found)\n", asked, paramsTime,
                paramsTime / double(asked ? asked : 1), found);
    // Estimates the full listing as the count time plus the mean request time times count. For
    // example, 0.5 s plus (1 s / 20) × 10000 gives 500.5 s.
    std::printf("whole listing (count + %zu params): %.1f s%s\n", count,
                countTime + paramsTime / double(asked ? asked : 1) * double(count),
                requests > 0 ? " (from the sample)" : "");
    return 0;
}
