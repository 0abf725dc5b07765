// Drives N simulated modems, each with one local TCP client, with fixed-size records both
// ways at a set rate, first through a bare relay built with the bench (the floor: one read
// and one write per packet, nothing else), then through the real Server_KMX, then through
// one socat TCP relay per pair, and prints delivered packets per second, loss, reordering, one-way
// latency (median, 99th percentile), CPU time and peak memory of the relaying processes.
//
// The load generator is one thread on plain non-blocking sockets and epoll, so that as
// little of the machine as possible goes to it: each record is stamped just before its
// send() and handed to the kernel at once. The receiving sockets ask the kernel to stamp
// arrivals (SO_TIMESTAMPNS): "path" latency runs from the send to that stamp, which leaves
// out how late the generator itself got round to reading; "end to end" runs to the read.
//
// The generator runs on one CPU and every relay on another, unless --no-pin: sharing the
// CPUs, each waits for the other and the latencies measure the scheduler. The server's
// CPU time per packet and its p99 are printed as ratios to the floor's in the same run,
// since absolute figures vary with the machine and with what else runs on it.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

#include "floorrelay.h"
#include "launchedserver.h"
#include "pinning.h"
#include "processstats.h"
#include "server/packet/identifyrecord.h"
#include "server/packet/modempacket.h"
#include "server/packet/modempacketreader.h"
#include "sockets.h"
#include "traffic.h"

using namespace kmx;
using namespace kmx::bench;

namespace
{

struct Options {
    int modems = 256;
    double rate = 20;
    int size = 64;
    int warmupS = 2;
    int seconds = 20;
    QString server;
    bool logOff = false;
    int only = -1; // one direction only (0 modem to client, 1 client to modem)
    Pinning pin;
};

constexpr long long kImeiBase = 350000000000000ll;
constexpr std::uint64_t kTimerTag = UINT64_MAX;

struct Figures {
    double p50 = 0, p99 = 0, max = 0;
};

struct Result {
    QString name;
    double seconds = 0;
    std::uint64_t sent[2] = {}, delivered[2] = {}, reordered[2] = {}, corrupt[2] = {},
                  unstamped[2] = {};
    Figures path[2], endToEnd[2];
    double sendLateP99Us = 0;        // how late the generator got to its sends (its own lag)
    double stealPct = 0;             // CPU time the hypervisor took from this machine
    double loadFrom = 0, loadTo = 0; // the machine's 1-minute load average at both ends
    double cpu = 0;
    long peakKiB = 0;
    std::vector<long> peakEachKiB; // of each server, when several ran side by side
};

// One socket of the run: the modem end of pair i or its local client.
struct Conn {
    int fd = -1;
    int pair = 0;
    bool modemSide = false;
    bool framed = false; // speaks modem packets (the server's modem port)
    ModemPacketReader reader;
    SendQueue out;
};

class Driver
{
public:
    Driver(const Options& o, std::vector<Conn>& conns) : o_(o), conns_(conns)
    {
        dirs_[0] = std::make_unique<Direction>(pairs(), o.size);
        dirs_[1] = std::make_unique<Direction>(pairs(), o.size);
    }

    // Every endpoint sends one record per period, start times spread evenly over it.
    // Endpoint e = 2 * pair + direction (0 modem to client, 1 client to modem).
    Result run(const QString& name, const std::function<double()>& cpu,
               const std::function<long()>& peak)
    {
        const int ep = epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kTimerTag;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, timer, &ev);
        for (std::size_t i = 0; i < conns_.size(); ++i) {
            ev.data.u64 = i;
            ::epoll_ctl(ep, EPOLL_CTL_ADD, conns_[i].fd, &ev);
        }

        const std::uint64_t endpoints = 2 * std::uint64_t(pairs());
        const auto period = std::uint64_t(1e9 / o_.rate);
        const std::uint64_t start = monoNs() + 10000000ull;
        const std::uint64_t from = start + std::uint64_t(o_.warmupS) * 1000000000ull;
        const std::uint64_t to = from + std::uint64_t(o_.seconds) * 1000000000ull;
        const std::uint64_t drainEnd = to + 2000000000ull;
        // Records carry wall-clock send times (to compare with the kernel's stamps).
        const std::uint64_t realAtStart = realNs() - monoNs() + start;
        dirs_[0]->setWindow(realAtStart + (from - start), realAtStart + (to - start));
        dirs_[1]->setWindow(realAtStart + (from - start), realAtStart + (to - start));
        auto due = [&](std::uint64_t n) {
            return start + (n / endpoints) * period + (n % endpoints) * period / endpoints;
        };

        std::vector<std::uint32_t> seq(endpoints, 0);
        std::vector<std::uint8_t> record(std::size_t(o_.size));
        Bytes packet;
        Samples late;
        std::uint64_t n = 0;
        double cpuFrom = 0, cpuTo = 0, loadFrom = 0, loadTo = 0;
        CpuTimes machineFrom, machineTo;
        bool measuring = false, measured = false;
        epoll_event events[256];
        for (;;) {
            const std::uint64_t now = monoNs();
            if (!measuring && now >= from) {
                measuring = true;
                cpuFrom = cpu();
                machineFrom = machineCpuTimes();
                loadFrom = loadAverage1();
            }
            if (!measured && now >= to) {
                measured = true;
                cpuTo = cpu();
                machineTo = machineCpuTimes();
                loadTo = loadAverage1();
            }
            if (now >= drainEnd)
                break;
            for (std::uint64_t d; (d = due(n)) <= now && d < to; ++n) {
                const int e = int(n % endpoints), dir = e % 2, pair = e / 2;
                if (o_.only >= 0 && dir != o_.only)
                    continue;
                Conn& c = conns_[std::size_t(2 * pair + (dir == 0 ? 0 : 1))];
                const std::uint64_t t = realNs();
                if (measuring && !measured)
                    late.add(double(monoNs() - d) / 1000.0);
                makeRecord(record.data(), o_.size, std::uint16_t(pair), ++seq[std::size_t(e)], t);
                if (c.framed) {
                    packet.clear();
                    ModemPacket::appendTo(packet, PacketData, ByteView(record));
                    send(c, packet.data(), packet.size());
                } else {
                    send(c, record.data(), record.size());
                }
                dirs_[dir]->countSent(t);
            }
            std::uint64_t next = std::min(due(n) < to ? due(n) : drainEnd, drainEnd);
            // Wake up at the window's edges too, so CPU and steal are read on time.
            if (!measuring)
                next = std::min(next, from);
            else if (!measured)
                next = std::min(next, to);
            itimerspec its{};
            its.it_value.tv_sec = time_t(next / 1000000000ull);
            its.it_value.tv_nsec = long(next % 1000000000ull);
            ::timerfd_settime(timer, TFD_TIMER_ABSTIME, &its, nullptr);
            const int k = ::epoll_wait(ep, events, 256, -1);
            for (int i = 0; i < k; ++i) {
                if (events[i].data.u64 == kTimerTag) {
                    std::uint64_t expirations;
                    [[maybe_unused]] ssize_t r = ::read(timer, &expirations, sizeof expirations);
                    continue;
                }
                Conn& c = conns_[events[i].data.u64];
                if ((events[i].events & EPOLLOUT) && !c.out.flush(ep, c.fd, events[i].data.u64))
                    fail(std::string("send: ") + std::strerror(errno));
                if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP))
                    receive(c);
            }
        }
        ::close(timer);
        ::close(ep);

        Result r;
        r.name = name;
        r.seconds = o_.seconds;
        for (int d = 0; d < 2; ++d) {
            Direction& dir = *dirs_[d];
            r.sent[d] = dir.sent();
            r.delivered[d] = dir.delivered();
            r.reordered[d] = dir.reordered();
            r.corrupt[d] = dir.corrupt();
            r.unstamped[d] = dir.unstamped();
            r.path[d] = {dir.path().percentile(50), dir.path().percentile(99),
                         dir.path().percentile(100)};
            r.endToEnd[d] = {dir.endToEnd().percentile(50), dir.endToEnd().percentile(99),
                             dir.endToEnd().percentile(100)};
        }
        r.sendLateP99Us = late.percentile(99);
        const std::uint64_t total = machineTo.total - machineFrom.total;
        r.stealPct =
            total ? 100.0 * double(machineTo.steal - machineFrom.steal) / double(total) : 0;
        r.cpu = cpuTo - cpuFrom;
        r.loadFrom = loadFrom;
        r.loadTo = loadTo;
        r.peakKiB = peak();
        return r;
    }

private:
    int pairs() const { return int(conns_.size() / 2); }

    void send(Conn& c, const std::uint8_t* data, std::size_t size)
    {
        if (!c.out.send(epoll_, c.fd, std::uint64_t(&c - conns_.data()), data, size))
            fail(std::string("send: ") + std::strerror(errno));
    }

    void receive(Conn& c)
    {
        std::uint8_t buf[16384];
        for (;;) {
            std::uint64_t kernel = 0;
            const ssize_t n = readStamped(c.fd, buf, sizeof buf, &kernel);
            if (n == 0)
                fail("a relay closed a connection during the run");
            if (n < 0)
                return;
            const std::uint64_t app = realNs();
            // The modem end receives the client-to-modem direction.
            Direction& dir = *dirs_[c.modemSide ? 1 : 0];
            if (c.framed) {
                c.reader.feed(ByteView(buf, std::size_t(n)), [&](const auto& p) {
                    if (p.type == PacketData)
                        dir.received(c.pair, p.payload.data(), p.payload.size(), kernel, app);
                });
            } else {
                dir.received(c.pair, buf, std::size_t(n), kernel, app);
            }
        }
    }

    const Options& o_;
    std::vector<Conn>& conns_;
    std::unique_ptr<Direction> dirs_[2];
    int epoll_ = -1;
};

Result drive(const Options& o, const QString& name, std::vector<Conn>& conns,
             const std::function<double()>& cpu, const std::function<long()>& peak)
{
    Driver d(o, conns);
    return d.run(name, cpu, peak);
}

// Connects every modem, which identifies itself, then every local client. Modems first:
// each one's local port listens once it has identified. framed: the modems send and
// expect modem packets after their identification.
// Pairs are numbered from firstPair on; modem i identifies with IMEI imeiBase + i.
template <typename Relay>
std::vector<Conn> connectPairs(const Options& o, const Relay& relay, bool framed, int firstPair = 0,
                               long long imeiBase = kImeiBase)
{
    std::vector<Conn> conns(std::size_t(2 * o.modems));
    for (int i = 0; i < o.modems; ++i) {
        Conn& m = conns[std::size_t(2 * i)];
        m.fd = connectWithRetry(relay.modemPort(), 200, 50);
        if (m.fd < 0)
            fail("the modem port does not accept");
        m.pair = firstPair + i;
        m.modemSide = true;
        m.framed = framed;
        IdentifyRecord id;
        id.imei = std::to_string(imeiBase + i);
        id.kind = IdentifyRecord::kKindKmx;
        id.halfPeriod = 0;
        const Bytes packet = ModemPacket::encode(PacketIdentify, id.encode());
        sendAll(m.fd, packet.data(), packet.size());
    }
    for (int i = 0; i < o.modems; ++i) {
        Conn& c = conns[std::size_t(2 * i + 1)];
        c.fd = connectWithRetry(relay.tcpPort(i), 200, 50);
        if (c.fd < 0)
            fail("client " + std::to_string(i) + " cannot connect to port " +
                 std::to_string(relay.tcpPort(i)));
        c.pair = firstPair + i;
    }
    ::usleep(300000);
    return conns;
}

Result runFloor(const Options& o)
{
    FloorRelay floor(o.modems, kImeiBase, o.pin.relayCpu);
    const long pid = floor.pid();
    std::vector<Conn> conns = connectPairs(o, floor, false);
    Result r = drive(
        o, "floor (bare relay)", conns, [&] { return processCpuSeconds(pid); },
        [&] { return processPeakKiB(pid); });
    for (Conn& c : conns)
        ::close(c.fd);
    return r;
}

Result runServer(const Options& o)
{
    LaunchedServer server(o.server, o.modems, kImeiBase, o.logOff, o.pin.relayCpu);
    const long pid = server.pid();
    std::vector<Conn> conns = connectPairs(o, server, true);
    Result r = drive(
        o, "Server_KMX", conns, [&] { return processCpuSeconds(pid); },
        [&] { return processPeakKiB(pid); });
    for (Conn& c : conns)
        ::close(c.fd);
    server.stop();
    return r;
}

// Several servers side by side, each in a home, with a pair folder and a pair of ports of
// its own (as the fleet's template unit runs them), o.modems modems each, all on the
// relays' CPU. CPU time is their sum; memory is given for each.
Result runServers(const Options& o, int instances)
{
    std::vector<std::unique_ptr<LaunchedServer>> servers;
    std::vector<Conn> conns;
    for (int k = 0; k < instances; ++k) {
        const long long base = kImeiBase + 1000ll * k;
        servers.push_back(
            std::make_unique<LaunchedServer>(o.server, o.modems, base, o.logOff, o.pin.relayCpu));
        std::vector<Conn> part = connectPairs(o, *servers.back(), true, k * o.modems, base);
        for (Conn& c : part)
            conns.push_back(std::move(c));
    }
    auto cpu = [&] {
        double s = 0;
        for (auto& server : servers)
            s += processCpuSeconds(server->pid());
        return s;
    };
    auto peak = [&] {
        long s = 0;
        for (auto& server : servers)
            s += processPeakKiB(server->pid());
        return s;
    };
    Result r =
        drive(o, QStringLiteral("Server_KMX x%1, %2 modems each").arg(instances).arg(o.modems),
              conns, cpu, peak);
    for (auto& server : servers)
        r.peakEachKiB.push_back(processPeakKiB(server->pid()));
    for (Conn& c : conns)
        ::close(c.fd);
    for (auto& server : servers)
        server->stop();
    return r;
}

Result runSocat(const Options& o)
{
    std::vector<Conn> conns(std::size_t(2 * o.modems));
    std::vector<std::unique_ptr<QProcess>> relays;
    for (int i = 0; i < o.modems; ++i) {
        std::uint16_t targetPort = 0;
        const int listener = listenLoopback(&targetPort);
        const std::uint16_t relayPort = freePort();
        auto p = std::make_unique<QProcess>();
        startPinned(*p, o.pin.relayCpu);
        p->start("socat",
                 {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,nodelay").arg(relayPort),
                  QStringLiteral("TCP:127.0.0.1:%1,nodelay").arg(targetPort)});
        if (!p->waitForStarted(10000))
            fail("cannot start socat");
        Conn& m = conns[std::size_t(2 * i)];
        m.fd = connectWithRetry(relayPort, 200, 20);
        if (m.fd < 0)
            fail("cannot reach socat relay " + std::to_string(i));
        m.pair = i;
        m.modemSide = true;
        // socat connects on to its target once its own client is in.
        pollfd pl{listener, POLLIN, 0};
        if (::poll(&pl, 1, 10000) != 1)
            fail("socat relay " + std::to_string(i) + " does not connect on");
        Conn& c = conns[std::size_t(2 * i + 1)];
        c.fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c.fd < 0)
            fail(std::string("accept: ") + std::strerror(errno));
        tune(c.fd);
        c.pair = i;
        ::close(listener);
        relays.push_back(std::move(p));
    }
    ::usleep(300000);
    auto cpu = [&] {
        double s = 0;
        for (auto& p : relays)
            s += processCpuSeconds(long(p->processId()));
        return s;
    };
    auto peak = [&] {
        long s = 0;
        for (auto& p : relays)
            s += processPeakKiB(long(p->processId()));
        return s;
    };
    Result r = drive(o, QStringLiteral("socat x%1").arg(o.modems), conns, cpu, peak);
    for (Conn& c : conns)
        ::close(c.fd);
    for (auto& p : relays) {
        p->terminate();
        p->waitForFinished(5000);
    }
    return r;
}

void print(const Result& r)
{
    static const char* names[2] = {"modem -> client", "client -> modem"};
    std::printf("== %s, %.0f s measured\n", qPrintable(r.name), r.seconds);
    for (int d = 0; d < 2; ++d) {
        const std::uint64_t lost = r.sent[d] - std::min(r.sent[d], r.delivered[d]);
        std::printf("  %s: sent %llu, delivered %llu (%.1f packets/s), lost %llu (%.3f%%), "
                    "reordered %llu, corrupt %llu\n",
                    names[d], (unsigned long long)r.sent[d], (unsigned long long)r.delivered[d],
                    double(r.delivered[d]) / r.seconds, (unsigned long long)lost,
                    r.sent[d] ? 100.0 * double(lost) / double(r.sent[d]) : 0.0,
                    (unsigned long long)r.reordered[d], (unsigned long long)r.corrupt[d]);
        std::printf("    latency, path (send to kernel arrival): median %.0f us, p99 %.0f us, "
                    "max %.0f us%s\n",
                    r.path[d].p50, r.path[d].p99, r.path[d].max,
                    r.unstamped[d] ? (" (" + std::to_string(r.unstamped[d]) +
                                      " records without a usable kernel stamp)")
                                         .c_str()
                                   : "");
        std::printf("    latency, end to end (send to the generator's read): median %.0f us, "
                    "p99 %.0f us, max %.0f us\n",
                    r.endToEnd[d].p50, r.endToEnd[d].p99, r.endToEnd[d].max);
    }
    // CPU time per relayed packet is the figure that load on the machine bends least.
    const std::uint64_t relayed = r.delivered[0] + r.delivered[1];
    std::printf("  CPU time %.2f s (%.1f%% of one core), %.2f us per relayed packet, peak memory "
                "%.1f MB\n",
                r.cpu, 100.0 * r.cpu / r.seconds, relayed ? 1e6 * r.cpu / double(relayed) : 0.0,
                double(r.peakKiB) / 1024.0);
    if (!r.peakEachKiB.empty()) {
        std::printf("  peak memory of each server:");
        for (long k : r.peakEachKiB)
            std::printf(" %.1f MB", double(k) / 1024.0);
        std::printf("\n");
    }
    std::printf("  machine: hypervisor steal %.1f%% of CPU time, load average %.2f to %.2f on %d "
                "CPUs, generator's send lag p99 %.0f us\n",
                r.stealPct, r.loadFrom, r.loadTo, onlineCpus(), r.sendLateP99Us);
    if (r.sendLateP99Us > 1000)
        std::printf("  note: the generator itself sent late (p99 above 1 ms); latencies run from "
                    "each actual send, so that lateness is not in them\n");
    if (r.sendLateP99Us > 500000)
        std::printf("  WARNING: the generator fell behind its schedule by more than 0.5 s; the "
                    "relay is not measured: its receive queues back up into the relay, and "
                    "records still on their way when the run ends count as lost\n");
}

double cpuPerPacketUs(const Result& r)
{
    const std::uint64_t relayed = r.delivered[0] + r.delivered[1];
    return relayed ? 1e6 * r.cpu / double(relayed) : 0.0;
}

void printVersusSocat(const Result& s, const Result& r)
{
    std::printf("== Server_KMX / socat: CPU %.2fx, peak memory %.2fx, path p99 latency %.2fx / "
                "%.2fx\n",
                r.cpu > 0 ? s.cpu / r.cpu : 0.0,
                r.peakKiB ? double(s.peakKiB) / double(r.peakKiB) : 0.0,
                r.path[0].p99 > 0 ? s.path[0].p99 / r.path[0].p99 : 0.0,
                r.path[1].p99 > 0 ? s.path[1].p99 / r.path[1].p99 : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(
        "Server_KMX relay benchmark against a bare relay (the floor) and socat TCP relays.");
    cli.addHelpOption();
    const QCommandLineOption modems("modems", "Modems (each with one local client).", "n", "256");
    const QCommandLineOption rate("rate", "Packets per second per modem per direction.", "r", "20");
    const QCommandLineOption size("size", "Payload bytes per packet (at least 14).", "bytes", "64");
    const QCommandLineOption seconds("seconds", "Measured seconds.", "s", "20");
    const QCommandLineOption server("server", "Server_KMX program.", "path",
                                    QCoreApplication::applicationDirPath() + "/../bin/Server_KMX");
    const QCommandLineOption noSocat("no-socat", "Skip the socat comparison.");
    const QCommandLineOption only("only", "One direction only: m2c or c2m.", "direction");
    const QCommandLineOption logOff("log-off",
                                    "Diagnosis: run the server with its log folder unusable.");
    const QCommandLineOption noPin("no-pin",
                                   "Let generator and relays share the CPUs (no affinity).");
    const QCommandLineOption noFloor("no-floor", "Skip the bare relay (the floor).");
    const QCommandLineOption instances(
        "instances",
        "Servers side by side, each with --modems modems (2 to 4), beside one server alone.", "n");
    for (const auto& opt :
         {modems, rate, size, seconds, server, noSocat, logOff, only, noPin, noFloor, instances})
        cli.addOption(opt);
    cli.process(app);
    Options o;
    o.modems = std::clamp(cli.value(modems).toInt(), 1, 256);
    o.rate = std::max(0.1, cli.value(rate).toDouble());
    o.size = std::clamp(cli.value(size).toInt(), 14, 1020);
    o.seconds = std::max(1, cli.value(seconds).toInt());
    o.server = cli.value(server);
    o.logOff = cli.isSet(logOff);
    if (cli.isSet(only)) {
        const QString v = cli.value(only);
        if (v != QLatin1String("m2c") && v != QLatin1String("c2m"))
            fail("--only takes m2c or c2m");
        o.only = v == QLatin1String("c2m") ? 1 : 0;
    }

    o.pin = pinGenerator(!cli.isSet(noPin));

    std::printf(
        "%d modems, %d local clients, %d-byte packets, %.0f packets/s per modem per direction\n",
        o.modems, o.modems, o.size, o.rate);
    std::printf("CPUs: %s\n", o.pin.describe().c_str());
    if (cli.isSet(instances)) {
        const int n = std::clamp(cli.value(instances).toInt(), 2, 4);
        const Result one = runServer(o);
        print(one);
        const Result many = runServers(o, n);
        print(many);
        const double op = cpuPerPacketUs(one), mp = cpuPerPacketUs(many);
        std::printf("== %d servers / one server: CPU per relayed packet %.2f us / %.2f us = %.2fx, "
                    "peak memory per server %.1f MB / %.1f MB\n",
                    n, mp, op, op > 0 ? mp / op : 0.0, double(many.peakKiB) / n / 1024.0,
                    double(one.peakKiB) / 1024.0);
        std::printf("   path p99, modem -> client: %.0f us / %.0f us; client -> modem: %.0f us / "
                    "%.0f us\n",
                    many.path[0].p99, one.path[0].p99, many.path[1].p99, one.path[1].p99);
        return 0;
    }
    if (!cli.isSet(noFloor)) {
        const Result f = runFloor(o);
        print(f);
        const Result s = runServer(o);
        print(s);
        const double fp = cpuPerPacketUs(f), sp = cpuPerPacketUs(s);
        std::printf("== Server_KMX / floor: CPU per relayed packet %.2f us / %.2f us = %.2fx\n", sp,
                    fp, fp > 0 ? sp / fp : 0.0);
        std::printf("   path p99, modem -> client: %.0f us / %.0f us = %.2fx; "
                    "client -> modem: %.0f us / %.0f us = %.2fx\n",
                    s.path[0].p99, f.path[0].p99,
                    f.path[0].p99 > 0 ? s.path[0].p99 / f.path[0].p99 : 0.0, s.path[1].p99,
                    f.path[1].p99, f.path[1].p99 > 0 ? s.path[1].p99 / f.path[1].p99 : 0.0);
        if (cli.isSet(noSocat))
            return 0;
        const Result r = runSocat(o);
        print(r);
        printVersusSocat(s, r);
        return 0;
    }
    const Result s = runServer(o);
    print(s);
    if (cli.isSet(noSocat))
        return 0;
    const Result r = runSocat(o);
    print(r);
    printVersusSocat(s, r);
    return 0;
}
