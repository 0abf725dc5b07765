// Soak run of Server_KMX: field modems connect, identify, exchange records with their
// local TCP clients and disconnect in churn for a set time, and the server's open
// descriptors, memory and slots in use are shown before, during and after, with every
// record lost, reordered or corrupted on the way. Run by hand: --help.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

#include "churn.h"
#include "common/codepage.h"
#include "common/programinfo.h"
#include "dispatcherprobe.h"
#include "launchedserver.h"
#include "processstats.h"

using namespace kmx;
using namespace kmx::bench;

namespace
{

// Holds what the run needs to reach the server: the pid for /proc figures, the dispatcher port and
// credentials for slot queries, and the churn's modem port and per-modem IMEIs and local ports.
// Entries of churn.imeis and churn.tcpPorts at the same index belong to the same modem.
struct Target {
    long pid = 0;
    std::uint16_t dispatcherPort = 0;
    std::string login, password;
    ChurnTarget churn;
};

// A descriptors value of -1 or an empty inUse means the figure was not read. slotsNote holds the
// reason, which print shows in place of the slot count.
struct Snapshot {
    int descriptors = -1;
    ProcessMemory memory;
    std::optional<int> inUse;
    std::string slotsNote;
    double load = 0;
};

// The server's descriptor count once it has stayed the same for a second (sockets the
// peers closed are released by the server a moment later), or the last one seen when
// it does not settle within the time given. Stops early at `until`.
int settledDescriptors(long pid, int seconds, int until = -1)
{
    // Samples every 200 ms, up to seconds * 5 samples. It stops once five samples in a row equal
    // the one before (one steady second), or once the count equals until. For example, seconds =
    // 10 allows up to 50 samples.
    int last = openDescriptors(pid), same = 0;
    for (int i = 0; i < seconds * 5 && same < 5 && last != until; ++i) {
        ::usleep(200000);
        const int now = openDescriptors(pid);
        // same counts consecutive unchanged samples, and any change resets it to zero.
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

Snapshot snapshot(const Target& t, int descriptors)
{
    Snapshot s;
    s.descriptors = descriptors;
    s.memory = processMemory(t.pid);
    s.load = loadAverage1();
    // The caller passes in the descriptor count, taken before this probe connects, so the probe's
    // own dispatcher connection is not included in it. Each snapshot opens a fresh probe and
    // closes it when the function returns.
    DispatcherProbe probe(t.dispatcherPort, t.login, t.password);
    if (!probe.ok()) {
        s.slotsNote = probe.error();
        return s;
    }
    s.inUse = probe.slotsInUse(t.churn.imeis);
    if (!s.inUse)
        s.slotsNote = "the dispatcher port did not answer";
    return s;
}

void print(const char* when, const Snapshot& s)
{
    // The temporary strings behind the slots field last until the end of the full expression, so
    // their c_str pointers stay valid for this printf.
    std::printf("%-6s server: open descriptors %d, VmRSS %.1f MB (heap and stacks %.1f, "
                "program and library pages %.1f), VmHWM %.1f MB, slots in use %s; machine load "
                "%.1f on %d CPUs\n",
                when, s.descriptors, double(s.memory.rssKiB) / 1024.0,
                double(s.memory.anonKiB) / 1024.0, double(s.memory.fileKiB) / 1024.0,
                double(s.memory.hwmKiB) / 1024.0,
                s.inUse ? std::to_string(*s.inUse).c_str() : ("? (" + s.slotsNote + ")").c_str(),
                s.load, onlineCpus());
}

// Lines of the server's log that tell about connections, counted by kind.
void printLogCounts(const QString& home)
{
    static const struct {
        const char* label;
        const char* text;
    } kinds[] = {
        {"connections accepted", " : объект подключен! "},
        {"connections ended", " : объект отключен!"},
        {"older connections closed for a new one of the IMEI", ", прежнее соединение закрыто"},
        {"connections dropped for not identifying", " : объект не представился за "},
        {"connections refused, all slots taken", "Нет свободных ячеек"},
        {"episodes of connections refused for want of descriptors", ": нет свободных дескрипторов"},
        {"peers that stopped reading", " не принимает данные"},
        {"settings file write errors", "Ошибка записи ini файла"},
    };
    // One counter per entry of kinds, in the same order.
    std::vector<std::uint64_t> counts(std::size(kinds), 0);
    QDir dir(home + "/Log");
    // Reads every *.log file in home/Log, in name order. A missing folder gives an empty list, so
    // all counts print as zero.
    for (const QString& f : dir.entryList({"*.log"}, QDir::Files, QDir::Name)) {
        std::ifstream in(dir.filePath(f).toStdString(), std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            // Each log line is converted from cp1251 before matching, because the texts above are
            // UTF-8 literals. A line that contains several of the texts counts once for each.
            const std::string u = cp1251ToUtf8(line);
            for (std::size_t k = 0; k < std::size(kinds); ++k)
                if (u.find(kinds[k].text) != std::string::npos)
                    ++counts[k];
        }
    }
    std::printf("server log:\n");
    for (std::size_t k = 0; k < std::size(kinds); ++k)
        std::printf("  %-58s %llu\n", kinds[k].label, (unsigned long long)counts[k]);
}

void printTraffic(const ChurnResult& r, double seconds)
{
    // Indexes 0 and 1 match the per-direction arrays of ChurnResult.
    static const char* names[2] = {"modem -> local client", "local client -> modem"};
    // The per-second figure divides by the churn seconds passed in, so the time spent draining at
    // the end is not counted.
    std::printf("connections with traffic %llu (%.1f a second)", (unsigned long long)r.sessions,
                double(r.sessions) / seconds);
    // Endings are printed in enum order, and the first one carries the "; ended:" prefix.
    for (int e = 0; e < kEndings; ++e)
        std::printf("%s %s %llu", e == 0 ? "; ended:" : ",", endingName(Ending(e)),
                    (unsigned long long)r.ended[e]);
    std::printf("; local client connects refused before the port opened %llu; takeovers "
                "refused while the old connection and the other modems held all 256 slots %llu\n",
                (unsigned long long)r.clientRetries, (unsigned long long)r.takeoversRefused);
    for (int d = 0; d < 2; ++d)
        std::printf("  %s: sent %llu, received %llu, lost %llu, reordered %llu, corrupt %llu; "
                    "latency median %.0f us, p99 %.0f us\n",
                    names[d], (unsigned long long)r.sent[d], (unsigned long long)r.received[d],
                    (unsigned long long)r.lost[d], (unsigned long long)r.reordered[d],
                    (unsigned long long)r.corrupt[d], r.p50Us[d], r.p99Us[d]);
    if (r.faults.empty())
        std::printf("faults: none\n");
    for (const auto& [what, count] : r.faults)
        std::printf("fault: %s: %llu\n", what.c_str(), (unsigned long long)count);
    if (!r.finished)
        std::printf("fault: some modems had not come to rest when the run gave up waiting\n");
}

void raiseDescriptorLimit()
{
    // The server inherits it: 256 modems, their local ports and clients need ~800.
    rlimit l{};
    // Raises the soft limit only up to the hard limit, and only when the soft limit is lower.
    if (::getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < l.rlim_max) {
        l.rlim_cur = l.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &l);
    }
    // A fresh read shows the limit actually in force, because the setrlimit result is not checked.
    if (::getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < 2048)
        std::printf("note: descriptor limit %llu; 256 modems need about 800 in the server\n",
                    (unsigned long long)l.rlim_cur);
}

} // namespace

int main(int argc, char** argv)
{
    // The version request is handled before Qt sees the arguments.
    if (kmx::versionRequested(argc, argv))
        return kmx::printVersion("bench_server_soak");
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(
        "Soak run of Server_KMX. Field modems connect to the modem port, identify at once, "
        "exchange numbered records with a local client of their local TCP port, and end "
        "their connection by closing it, resetting it, being taken over by a new connection "
        "of the same IMEI, or falling silent until the keep-alive drops them; then they come "
        "back. Before, during (once a minute) and after the run it prints the server's open "
        "descriptors (/proc/PID/fd), VmRSS and VmHWM, and the slots in use (asked through "
        "the dispatcher port), and at the end every record lost, reordered or corrupted in "
        "either direction while its modem was connected, and every fault of the server "
        "seen. By default it starts Server_KMX in a temporary home folder; --attach uses a "
        "running one.");
    cli.addHelpOption();
    const QCommandLineOption seconds("seconds", "Seconds of churn (default 600).", "n", "600");
    const QCommandLineOption modems("modems", "Modems (default 256).", "n", "256");
    const QCommandLineOption rate("rate", "Records per second per modem per direction (default 2).",
                                  "r", "2");
    const QCommandLineOption size("size", "Record bytes, 14 to 1020 (default 64).", "bytes", "64");
    const QCommandLineOption halfPeriod(
        "k", "Keep-alive half period K the modems send, 1 to 30 s (default 5).", "s", "5");
    const QCommandLineOption session("session",
                                     "Seconds of traffic per connection, drawn from MIN to MAX "
                                     "(default 2:20).",
                                     "min:max", "2:20");
    const QCommandLineOption seed("seed", "Seed of the random draws (default 1).", "n", "1");
    const QCommandLineOption server("server", "Server_KMX program to start.", "path",
                                    QCoreApplication::applicationDirPath() + "/../bin/Server_KMX");
    const QCommandLineOption attach(
        "attach",
        "Use the running server with this process id instead of starting one (with "
        "--modem-port and --dispatcher-port). Its settings must give the modems of the "
        "run (--imei-base and the next --modems IMEIs) a local TCP port (tcpport) in "
        "sections that name their imei, as an identification writes them; those that have "
        "one take part. The dispatcher password is KMX_DISP_PASSWORD, else the "
        "factory one.",
        "pid");
    const QCommandLineOption modemPort("modem-port", "With --attach: the modem port.", "port");
    const QCommandLineOption dispatcherPort("dispatcher-port",
                                            "With --attach: the dispatcher port.", "port");
    const QCommandLineOption imeiBase("imei-base", "First IMEI (default 351000000000000).", "imei",
                                      "351000000000000");
    const QCommandLineOption login("login", "Dispatcher login (default admin).", "name", "admin");
    for (const auto& opt : {seconds, modems, rate, size, halfPeriod, session, seed, server, attach,
                            modemPort, dispatcherPort, imeiBase, login})
        cli.addOption(opt);
    cli.process(app);

    ChurnOptions o;
    // Out-of-range values are clamped rather than rejected. A non-numeric value converts to 0, so,
    // for example, --seconds x runs for 1 s and --size x uses 14 bytes.
    o.seconds = std::max(1, cli.value(seconds).toInt());
    o.rate = std::clamp(cli.value(rate).toDouble(), 0.1, 1000.0);
    o.size = std::clamp(cli.value(size).toInt(), 14, 1020);
    o.halfPeriod = std::clamp(cli.value(halfPeriod).toInt(), 1, 30);
    o.seed = cli.value(seed).toUInt();
    // A missing or bad MAX falls back to MIN. For example, "5" gives 5:5 and "30:10" gives 30:30.
    const QStringList range = cli.value(session).split(':');
    o.minSession = std::max(1, range.value(0).toInt());
    o.maxSession = std::max(o.minSession, range.value(1).toInt());
    const int count = std::clamp(cli.value(modems).toInt(), 1, 256);
    const long long base = cli.value(imeiBase).toLongLong();
    // base must be positive, and base + count must not exceed 999999999999999.
    if (base <= 0 || base + count > 999999999999999ll)
        fail("--imei-base takes a 15-digit number");

    // This is done before any server starts, so a launched server inherits the raised limit.
    raiseDescriptorLimit();
    Target t;
    t.login = cli.value(login).toStdString();
    const char* password = std::getenv("KMX_DISP_PASSWORD");
    std::unique_ptr<LaunchedServer> launched;
    if (cli.isSet(attach)) {
        t.pid = cli.value(attach).toLong();
        t.churn.modemPort = std::uint16_t(cli.value(modemPort).toUInt());
        t.dispatcherPort = std::uint16_t(cli.value(dispatcherPort).toUInt());
        // The environment variable, when set, replaces the factory password.
        t.password = password ? password : "pelun"; // the factory password
        if (t.pid <= 0 || t.churn.modemPort == 0 || t.dispatcherPort == 0)
            fail("--attach needs a process id, --modem-port and --dispatcher-port");
        // A negative count means that /proc/PID/fd could not be read.
        if (openDescriptors(t.pid) < 0)
            fail("cannot read /proc/" + std::to_string(t.pid) + "/fd (not our process?)");
        DispatcherProbe probe(t.dispatcherPort, t.login, t.password);
        if (!probe.ok())
            fail(probe.error());
        // Only settings sections whose IMEI falls in [base, base + count) and that have a nonzero
        // tcpPort take part. As a result, fewer than count modems may run, and the printed total
        // shows how many did.
        for (const ModemParamsRecord& r : probe.listModems()) {
            const long long imei = std::atoll(r.imei.c_str());
            if (imei >= base && imei < base + count && r.tcpPort != 0) {
                t.churn.imeis.push_back(r.imei);
                t.churn.tcpPorts.push_back(r.tcpPort);
            }
        }
        if (t.churn.imeis.empty())
            fail("the server's settings give none of the run's IMEIs a tcpport");
    } else {
        // The launched server provides the pid, both ports, and the IMEI and local port of each of
        // the count modems.
        launched = std::make_unique<LaunchedServer>(cli.value(server), count, base);
        t.pid = launched->pid();
        t.churn.modemPort = launched->modemPort();
        t.dispatcherPort = launched->dispatcherPort();
        t.password = password ? password : "pelun"; // a new home has the factory one
        for (int i = 0; i < count; ++i) {
            t.churn.imeis.push_back(launched->imei(i));
            t.churn.tcpPorts.push_back(launched->tcpPort(i));
        }
        // Waits until the modem port accepts, then closes that connection at once. The settled
        // start count below waits for the server to release it.
        const int fd = connectWithRetry(t.churn.modemPort, 200, 50);
        if (fd < 0)
            fail("the server's modem port does not accept");
        ::close(fd);
    }

    std::printf("%zu modems, %.1f records/s each way per connection, %d-byte records, K = %d s, "
                "%d to %d s per connection, %d s of churn (server pid %ld%s)\n",
                t.churn.imeis.size(), o.rate, o.size, o.halfPeriod, o.minSession, o.maxSession,
                o.seconds, t.pid, launched ? ", started for the run" : "");
    // Waits up to 10 s for the server's descriptor count to hold steady before taking the
    // baseline.
    const Snapshot start = snapshot(t, settledDescriptors(t.pid, 10));
    print("start", start);
    const double cpuFrom = processCpuSeconds(t.pid);
    const CpuTimes machineFrom = machineCpuTimes();

    // The warm snapshot is taken at a third of the run, capped at 60 s and at least 1 s. For
    // example, 600 s gives 60, 90 s gives 30, and 2 s gives 1.
    const int warmAt = std::min(60, std::max(1, o.seconds / 3));
    std::optional<Snapshot> warm;
    Churn churn(o, t.churn);
    // Each tick receives the elapsed seconds and the number of modems in traffic. At warmAt it
    // takes the warm snapshot; otherwise it prints a short line every 60 s. When warmAt is 60, the
    // warm snapshot replaces the 60 s line. The flush makes the lines appear while the run goes
    // on, even when output is piped.
    const ChurnResult r = churn.run([&](int elapsed, int inTraffic) {
        if (elapsed == warmAt) {
            warm = snapshot(t, openDescriptors(t.pid));
            print("warm", *warm);
        } else if (elapsed % 60 == 0) {
            const ProcessMemory m = processMemory(t.pid);
            std::printf("[%4d s] modems in traffic %d; server: open descriptors %d, VmRSS %.1f "
                        "MB; machine load %.1f\n",
                        elapsed, inTraffic, openDescriptors(t.pid), double(m.rssKiB) / 1024.0,
                        loadAverage1());
        }
        std::fflush(stdout);
    });
    // The CPU time spans the whole run, including the final drain, while the percentage below
    // divides by the churn seconds only.
    const double cpu = processCpuSeconds(t.pid) - cpuFrom;
    const CpuTimes machineTo = machineCpuTimes();

    // Waits up to 60 s for the count either to settle or to return to the start count, whichever
    // comes first.
    const Snapshot end = snapshot(t, settledDescriptors(t.pid, 60, start.descriptors));
    print("end", end);
    printTraffic(r, o.seconds);
    const std::uint64_t total = machineTo.total - machineFrom.total;
    std::printf("server CPU time %.1f s (%.1f%% of one core); hypervisor steal %.1f%% of the "
                "machine's CPU time\n",
                cpu, 100.0 * cpu / o.seconds,
                total ? 100.0 * double(machineTo.steal - machineFrom.steal) / double(total) : 0.0);
    if (launched)
        printLogCounts(launched->home());

    // Descriptors count as back only when the end count exactly equals the start count. Slots
    // count as back only when both reads succeeded and they match.
    const bool descriptorsBack = end.descriptors == start.descriptors;
    const bool slotsBack = end.inUse && start.inUse && *end.inUse == *start.inUse;
    std::printf("descriptors %s (%d at the start, %d at the end)\n",
                descriptorsBack ? "came back" : "DID NOT come back", start.descriptors,
                end.descriptors);
    if (warm) {
        std::printf("VmRSS: %.1f MB at the start, %.1f MB once warm, %.1f MB at the end: %+.1f "
                    "MB since warm\n",
                    double(start.memory.rssKiB) / 1024.0, double(warm->memory.rssKiB) / 1024.0,
                    double(end.memory.rssKiB) / 1024.0,
                    double(end.memory.rssKiB - warm->memory.rssKiB) / 1024.0);
        std::printf("(the heap the connections used stays with the server's allocator when "
                    "they are gone, so VmRSS comes back to the warm figure, not to the start)\n");
    }
    std::printf("slots %s\n", slotsBack ? "came back" : "DID NOT come back (or were not read)");
    std::fflush(stdout);
    // The exit status is 0 only when descriptors and slots came back, every modem came to rest, no
    // fault was recorded, and no record was lost, reordered or corrupted. VmRSS does not affect
    // the exit status.
    const bool clean =
        descriptorsBack && slotsBack && r.finished && r.faults.empty() &&
        r.lost[0] + r.lost[1] + r.reordered[0] + r.reordered[1] + r.corrupt[0] + r.corrupt[1] == 0;
    return clean ? 0 : 1;
}
