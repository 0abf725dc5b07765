// Drives N simulated modems, each with one local TCP client, with fixed-size records both
// ways at a set rate, first through a bare relay built with the bench (the floor: one read
// and one write per packet, nothing else), then through the real Server_KMX, then through
// one socat TCP relay per pair, and prints delivered packets per second, loss, reordering, one-way
// latency (median, 99th percentile), CPU time and peak memory of the relaying processes.
//
// The load generator runs plain non-blocking sockets on epoll, so that as little of the
// machine as possible goes to it: each record is stamped just before its send() and handed
// to the kernel at once. It has one thread per server (--generator-threads to choose),
// each with its share of the pairs, so that one thread's receiving does not hold back
// another's sends. A run whose generator sent late (p99 above --max-lag-us) did not give
// the relay the traffic asked for: its figures are printed as not valid. The receiving sockets ask
// the kernel to stamp arrivals (SO_TIMESTAMPNS): "path" latency runs from the send to that stamp,
// which leaves out how late the generator itself got round to reading; "end to end" runs to the
// read.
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
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "common/programinfo.h"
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
    int generatorThreads = 0; // 0: one per server (and one for the floor and socat)
    double maxLagUs = 1000;   // a run whose generator sent later than this (p99) is not valid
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
    double sendLateP99Us = 0; // how late the generator got to its sends (its own lag)
    bool valid = false;       // the generator kept to its schedule
    bool unsentLeft = false;  // it had not sent every record when the run ended
    int generatorThreads = 0;
    double generatorCpu = 0;         // CPU seconds of the generator's threads
    double stealPct = 0;             // CPU time the hypervisor took from this machine
    double loadFrom = 0, loadTo = 0; // the machine's 1-minute load average at both ends
    double cpu = 0;
    double userCpu = 0; // of cpu, in user space (the relay's own code, not the kernel's)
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

// The schedule every generator thread follows, in monotonic ns: each endpoint sends one
// record per period, the endpoints' start times spread evenly over it. Endpoint
// e = 2 * pair + direction (0 modem to client, 1 client to modem), over the whole run.
struct Schedule {
    std::uint64_t start = 0, from = 0, to = 0, drainEnd = 0;
    std::uint64_t period = 0;
    std::uint64_t endpoints = 0;
};

std::uint64_t threadCpuNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
}

void sleepUntil(std::uint64_t monoDeadline)
{
    timespec ts{time_t(monoDeadline / 1000000000ull), long(monoDeadline % 1000000000ull)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// One generator thread: a run of consecutive pairs (both ends of each), on an epoll of
// its own. Its receivers count what they get by the pairs' numbers in the whole run.
class Shard
{
public:
    Shard(const Options& o, Conn* conns, int pairs, int totalPairs, int cpu)
        : o_(o), conns_(conns), pairs_(pairs), cpu_(cpu)
    {
        dirs_[0] = std::make_unique<Direction>(totalPairs, o.size);
        dirs_[1] = std::make_unique<Direction>(totalPairs, o.size);
    }

    void run(const Schedule& s, std::uint64_t realAtStart)
    {
        pinSelf(cpu_);
        s_ = &s;
        firstEndpoint_ = 2 * std::uint64_t(conns_[0].pair);
        const int ep = epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kTimerTag;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, timer, &ev);
        for (int i = 0; i < 2 * pairs_; ++i) {
            ev.data.u64 = std::uint64_t(i);
            ::epoll_ctl(ep, EPOLL_CTL_ADD, conns_[i].fd, &ev);
        }
        // Records carry wall-clock send times (to compare with the kernel's stamps).
        for (auto& d : dirs_)
            d->setWindow(realAtStart + (s.from - s.start), realAtStart + (s.to - s.start));
        seq_.assign(2 * std::size_t(pairs_), 0);
        record_.resize(std::size_t(o_.size));
        epoll_event events[256];
        for (;;) {
            const std::uint64_t now = monoNs();
            markWindow(now);
            if (now >= s.drainEnd)
                break;
            sendDue();
            std::uint64_t next = std::min(due(n_) < s.to ? due(n_) : s.drainEnd, s.drainEnd);
            if (!measuring_)
                next = std::min(next, s.from);
            else if (!measured_)
                next = std::min(next, s.to);
            itimerspec its{};
            its.it_value.tv_sec = time_t(next / 1000000000ull);
            its.it_value.tv_nsec = long(next % 1000000000ull);
            ::timerfd_settime(timer, TFD_TIMER_ABSTIME, &its, nullptr);
            const int k = ::epoll_wait(ep, events, 256, -1);
            for (int i = 0; i < k; ++i) {
                // Sends that fell due while receiving go out between receives, so that a
                // long batch of arrivals does not hold them back.
                if (i % 32 == 31)
                    sendDue();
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
        kept_ = due(n_) >= s.to; // every record of the window went out
    }

    Direction& direction(int d) { return *dirs_[d]; }
    // False when the run ended before this thread had sent all the records it was to send.
    bool keptToSchedule() const { return kept_; }
    Samples& late() { return late_; }
    double cpuSeconds() const { return double(cpuNs_) / 1e9; }

private:
    // The thread's CPU time is read at the measured window's edges.
    void markWindow(std::uint64_t now)
    {
        if (!measuring_ && now >= s_->from) {
            measuring_ = true;
            cpuFrom_ = threadCpuNs();
        }
        if (!measured_ && now >= s_->to) {
            measured_ = true;
            cpuNs_ = threadCpuNs() - cpuFrom_;
        }
    }

    std::uint64_t due(std::uint64_t n) const
    {
        const std::uint64_t local = 2 * std::uint64_t(pairs_);
        return s_->start + (n / local) * s_->period +
               (firstEndpoint_ + n % local) * s_->period / s_->endpoints;
    }

    void sendDue()
    {
        const std::uint64_t now = monoNs();
        const std::uint64_t local = 2 * std::uint64_t(pairs_);
        for (std::uint64_t d; (d = due(n_)) <= now && d < s_->to; ++n_) {
            const int le = int(n_ % local), dir = le % 2;
            if (o_.only >= 0 && dir != o_.only)
                continue;
            Conn& c = conns_[le]; // the modem end sends direction 0, the client end 1
            const std::uint64_t t = realNs();
            // Every send scheduled in the window counts, however late it went out.
            if (d >= s_->from) {
                const std::uint64_t sentAt = monoNs();
                late_.add(double(sentAt - d) / 1000.0);
                if (late_.size() % 64 == 0)
                    markWindow(sentAt);
            }
            makeRecord(record_.data(), o_.size, std::uint16_t(c.pair), ++seq_[std::size_t(le)], t);
            if (c.framed) {
                packet_.clear();
                ModemPacket::appendTo(packet_, PacketData, ByteView(record_));
                send(c, packet_.data(), packet_.size());
            } else {
                send(c, record_.data(), record_.size());
            }
            dirs_[dir]->countSent(t);
        }
    }

    void send(Conn& c, const std::uint8_t* data, std::size_t size)
    {
        if (!c.out.send(epoll_, c.fd, std::uint64_t(&c - conns_), data, size))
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
            // A short read emptied the socket: asking again would only hear "nothing".
            if (std::size_t(n) < sizeof buf)
                return;
        }
    }

    const Options& o_;
    Conn* conns_;
    int pairs_;
    int cpu_;
    const Schedule* s_ = nullptr;
    std::uint64_t firstEndpoint_ = 0;
    std::unique_ptr<Direction> dirs_[2];
    int epoll_ = -1;
    std::uint64_t n_ = 0;
    std::vector<std::uint32_t> seq_;
    std::vector<std::uint8_t> record_;
    Bytes packet_;
    Samples late_;
    bool measuring_ = false, measured_ = false;
    bool kept_ = false;
    std::uint64_t cpuFrom_ = 0, cpuNs_ = 0;
};

// Drives conns (pairs of modem end and client end) with `threads` generator threads, each
// with an equal run of consecutive pairs; the relays' CPU time, the machine's steal and
// load are read at the measured window's edges.
Result drive(const Options& o, const QString& name, std::vector<Conn>& conns, int threads,
             const std::function<ProcessCpu()>& cpu, const std::function<long()>& peak)
{
    const int pairs = int(conns.size() / 2);
    threads = std::clamp(threads, 1, pairs);
    std::vector<std::unique_ptr<Shard>> shards;
    for (int k = 0, first = 0; k < threads; ++k) {
        const int count = pairs / threads + (k < pairs % threads ? 1 : 0);
        const int cpuOfShard =
            o.pin.generatorCpus.empty()
                ? -1
                : o.pin.generatorCpus[std::size_t(k) % o.pin.generatorCpus.size()];
        shards.push_back(
            std::make_unique<Shard>(o, conns.data() + 2 * first, count, pairs, cpuOfShard));
        first += count;
    }

    Schedule s;
    s.endpoints = 2 * std::uint64_t(pairs);
    s.period = std::uint64_t(1e9 / o.rate);
    s.start = monoNs() + 50000000ull; // every thread has started by then
    s.from = s.start + std::uint64_t(o.warmupS) * 1000000000ull;
    s.to = s.from + std::uint64_t(o.seconds) * 1000000000ull;
    s.drainEnd = s.to + 2000000000ull;
    const std::uint64_t realAtStart = realNs() - monoNs() + s.start;
    std::vector<std::thread> running;
    for (auto& shard : shards)
        running.emplace_back([&s, realAtStart, sh = shard.get()] { sh->run(s, realAtStart); });

    sleepUntil(s.from);
    const ProcessCpu cpuFrom = cpu();
    const CpuTimes machineFrom = machineCpuTimes();
    const double loadFrom = loadAverage1();
    sleepUntil(s.to);
    const ProcessCpu cpuTo = cpu();
    const CpuTimes machineTo = machineCpuTimes();
    const double loadTo = loadAverage1();
    for (auto& t : running)
        t.join();

    Result r;
    r.name = name;
    r.seconds = o.seconds;
    Samples late;
    for (int d = 0; d < 2; ++d) {
        Samples path, endToEnd;
        for (auto& shard : shards) {
            Direction& dir = shard->direction(d);
            r.sent[d] += dir.sent();
            r.delivered[d] += dir.delivered();
            r.reordered[d] += dir.reordered();
            r.corrupt[d] += dir.corrupt();
            r.unstamped[d] += dir.unstamped();
            path.add(dir.path());
            endToEnd.add(dir.endToEnd());
        }
        r.path[d] = {path.percentile(50), path.percentile(99), path.percentile(100)};
        r.endToEnd[d] = {endToEnd.percentile(50), endToEnd.percentile(99),
                         endToEnd.percentile(100)};
    }
    bool kept = true;
    for (auto& shard : shards) {
        late.add(shard->late());
        r.generatorCpu += shard->cpuSeconds();
        kept = kept && shard->keptToSchedule();
    }
    r.generatorThreads = threads;
    r.sendLateP99Us = late.percentile(99);
    r.unsentLeft = !kept;
    r.valid = kept && late.size() > 0 && r.sendLateP99Us <= o.maxLagUs;
    const std::uint64_t total = machineTo.total - machineFrom.total;
    r.stealPct = total ? 100.0 * double(machineTo.steal - machineFrom.steal) / double(total) : 0;
    r.cpu = cpuTo.total() - cpuFrom.total();
    r.userCpu = cpuTo.user - cpuFrom.user;
    r.loadFrom = loadFrom;
    r.loadTo = loadTo;
    r.peakKiB = peak();
    return r;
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

// Generator threads for a run of `servers` relays: one per server unless set.
int threadsFor(const Options& o, int servers)
{
    return o.generatorThreads > 0 ? o.generatorThreads : servers;
}

// One relay carrying the run's traffic, its own CPU and memory read by its pid.
template <class Relay>
Result driveRelay(const Options& o, const char* label, Relay& relay, bool framed)
{
    const long pid = relay.pid();
    std::vector<Conn> conns = connectPairs(o, relay, framed);
    Result r = drive(
        o, label, conns, threadsFor(o, 1), [&] { return processCpu(pid); },
        [&] { return processPeakKiB(pid); });
    for (Conn& c : conns)
        ::close(c.fd);
    return r;
}

Result runFloor(const Options& o)
{
    FloorRelay floor(o.modems, kImeiBase, o.pin.relayCpu);
    return driveRelay(o, "floor (bare relay)", floor, false);
}

Result runServer(const Options& o)
{
    LaunchedServer server(o.server, o.modems, kImeiBase, o.logOff, o.pin.relayCpu);
    Result r = driveRelay(o, "Server_KMX", server, true);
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
        ProcessCpu s;
        for (auto& server : servers)
            s += processCpu(server->pid());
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
              conns, threadsFor(o, instances), cpu, peak);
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
        ProcessCpu s;
        for (auto& p : relays)
            s += processCpu(long(p->processId()));
        return s;
    };
    auto peak = [&] {
        long s = 0;
        for (auto& p : relays)
            s += processPeakKiB(long(p->processId()));
        return s;
    };
    Result r =
        drive(o, QStringLiteral("socat x%1").arg(o.modems), conns, threadsFor(o, 1), cpu, peak);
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
    std::printf("  CPU time %.2f s (%.1f%% of one core), %.2f us per relayed packet (%.2f us of "
                "it in user space), peak memory %.1f MB\n",
                r.cpu, 100.0 * r.cpu / r.seconds, relayed ? 1e6 * r.cpu / double(relayed) : 0.0,
                relayed ? 1e6 * r.userCpu / double(relayed) : 0.0, double(r.peakKiB) / 1024.0);
    if (!r.peakEachKiB.empty()) {
        std::printf("  peak memory of each server:");
        for (long k : r.peakEachKiB)
            std::printf(" %.1f MB", double(k) / 1024.0);
        std::printf("\n");
    }
    std::printf("  machine: hypervisor steal %.1f%% of CPU time, load average %.2f to %.2f on %d "
                "CPUs\n",
                r.stealPct, r.loadFrom, r.loadTo, onlineCpus());
    std::printf("  generator: %d thread%s, busy %.0f%% of one CPU, send lag p99 %.0f us: %s\n",
                r.generatorThreads, r.generatorThreads == 1 ? "" : "s",
                100.0 * r.generatorCpu / r.seconds, r.sendLateP99Us,
                r.valid ? "on schedule, the figures are valid"
                        : "LATE, the figures of this run are NOT VALID");
    if (!r.valid)
        std::printf("  note: the generator did not keep to its schedule, so the relay did not get "
                    "the traffic asked for; give it more threads or CPUs, or lower the load\n");
    if (r.unsentLeft)
        std::printf("  WARNING: the run ended before the generator had sent every record of the "
                    "measured seconds\n");
    if (r.sendLateP99Us > 500000)
        std::printf("  WARNING: the generator fell behind its schedule by more than 0.5 s; the "
                    "relay is not measured: its receive queues back up into the relay, and "
                    "records still on their way when the run ends count as lost\n");
}

// How a ratio of two runs is to be taken: valid only when both generators kept time.
const char* validity(const Result& a, const Result& b)
{
    return a.valid && b.valid ? "valid" : "NOT VALID: a generator was late";
}

double userCpuPerPacketUs(const Result& r)
{
    const std::uint64_t relayed = r.delivered[0] + r.delivered[1];
    return relayed ? 1e6 * r.userCpu / double(relayed) : 0.0;
}

double cpuPerPacketUs(const Result& r)
{
    const std::uint64_t relayed = r.delivered[0] + r.delivered[1];
    return relayed ? 1e6 * r.cpu / double(relayed) : 0.0;
}

void printVersusSocat(const Result& s, const Result& r)
{
    std::printf("== Server_KMX / socat (%s): CPU %.2fx, peak memory %.2fx, path p99 latency "
                "%.2fx / %.2fx\n",
                validity(s, r), r.cpu > 0 ? s.cpu / r.cpu : 0.0,
                r.peakKiB ? double(s.peakKiB) / double(r.peakKiB) : 0.0,
                r.path[0].p99 > 0 ? s.path[0].p99 / r.path[0].p99 : 0.0,
                r.path[1].p99 > 0 ? s.path[1].p99 / r.path[1].p99 : 0.0);
}

std::uint64_t lost(const Result& r, int d)
{
    return r.sent[d] - std::min(r.sent[d], r.delivered[d]);
}

void printVersusFloor(const Result& s, const Result& f)
{
    const double fp = cpuPerPacketUs(f), sp = cpuPerPacketUs(s);
    std::printf("== Server_KMX / floor (%s): CPU per relayed packet %.2f us / %.2f us = %.2fx\n",
                validity(s, f), sp, fp, fp > 0 ? sp / fp : 0.0);
    const double fu = userCpuPerPacketUs(f), su = userCpuPerPacketUs(s);
    std::printf("   of it in user space: %.2f us / %.2f us (the rest is the kernel's socket work, "
                "alike in both)\n",
                su, fu);
    std::printf("   path p99, modem -> client: %.0f us / %.0f us = %.2fx; "
                "client -> modem: %.0f us / %.0f us = %.2fx\n",
                s.path[0].p99, f.path[0].p99,
                f.path[0].p99 > 0 ? s.path[0].p99 / f.path[0].p99 : 0.0, s.path[1].p99,
                f.path[1].p99, f.path[1].p99 > 0 ? s.path[1].p99 / f.path[1].p99 : 0.0);
    std::printf("   lost: %llu / %llu; load average %.2f to %.2f, steal %.1f%% / %.1f%%\n",
                (unsigned long long)(lost(s, 0) + lost(s, 1)),
                (unsigned long long)(lost(f, 0) + lost(f, 1)), std::min(s.loadFrom, f.loadFrom),
                std::max(s.loadTo, f.loadTo), s.stealPct, f.stealPct);
}

void printVersusOne(int n, const Result& many, const Result& one)
{
    const double op = cpuPerPacketUs(one), mp = cpuPerPacketUs(many);
    std::printf("== %d servers side by side / one server (%s):\n", n, validity(many, one));
    std::printf("   lost, modem -> client: %llu / %llu; client -> modem: %llu / %llu\n",
                (unsigned long long)lost(many, 0), (unsigned long long)lost(one, 0),
                (unsigned long long)lost(many, 1), (unsigned long long)lost(one, 1));
    std::printf("   path p99, modem -> client: %.0f us / %.0f us; client -> modem: %.0f us / "
                "%.0f us\n",
                many.path[0].p99, one.path[0].p99, many.path[1].p99, one.path[1].p99);
    std::printf("   total CPU: %.1f%% / %.1f%% of one core; per relayed packet %.2f us / %.2f us "
                "= %.2fx\n",
                100.0 * many.cpu / many.seconds, 100.0 * one.cpu / one.seconds, mp, op,
                op > 0 ? mp / op : 0.0);
    std::printf("   peak memory per server:");
    for (long k : many.peakEachKiB)
        std::printf(" %.1f MB", double(k) / 1024.0);
    std::printf(" / %.1f MB\n", double(one.peakKiB) / 1024.0);
    std::printf("   load average %.2f to %.2f, steal %.1f%% / %.1f%%\n",
                std::min(many.loadFrom, one.loadFrom), std::max(many.loadTo, one.loadTo),
                many.stealPct, one.stealPct);
}

} // namespace

int main(int argc, char** argv)
{
    if (kmx::versionRequested(argc, argv))
        return kmx::printVersion("bench_server_relay");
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
    const QCommandLineOption threads(
        "generator-threads",
        "Generator threads, each with its share of the pairs (default: one per server).", "n");
    const QCommandLineOption maxLag(
        "max-lag-us", "A run is valid only when the generator's send lag p99 stays within this.",
        "us", "1000");
    const QCommandLineOption ports(
        "ports",
        "Listening ports from this range only (for example 30000-39999); by default "
        "the system picks them.",
        "from-to");
    for (const auto& opt : {modems, rate, size, seconds, server, noSocat, logOff, only, noPin,
                            noFloor, instances, threads, maxLag, ports})
        cli.addOption(opt);
    cli.process(app);
    Options o;
    o.modems = std::clamp(cli.value(modems).toInt(), 1, 256);
    o.rate = std::max(0.1, cli.value(rate).toDouble());
    o.size = std::clamp(cli.value(size).toInt(), 14, 1020);
    o.seconds = std::max(1, cli.value(seconds).toInt());
    o.server = cli.value(server);
    o.logOff = cli.isSet(logOff);
    o.generatorThreads = cli.isSet(threads) ? std::clamp(cli.value(threads).toInt(), 1, 64) : 0;
    o.maxLagUs = std::max(1.0, cli.value(maxLag).toDouble());
    if (cli.isSet(only)) {
        const QString v = cli.value(only);
        if (v != QLatin1String("m2c") && v != QLatin1String("c2m"))
            fail("--only takes m2c or c2m");
        o.only = v == QLatin1String("c2m") ? 1 : 0;
    }
    if (cli.isSet(ports)) {
        const QStringList range = cli.value(ports).split('-');
        bool ok1 = false, ok2 = false;
        const int from = range.size() == 2 ? range[0].toInt(&ok1) : 0;
        const int to = range.size() == 2 ? range[1].toInt(&ok2) : 0;
        if (!ok1 || !ok2 || from < 1024 || to > 65535 || to - from < 100)
            fail("--ports takes FROM-TO, 1024 to 65535, at least 100 ports");
        usePortRange(std::uint16_t(from), std::uint16_t(to));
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
        printVersusOne(n, many, one);
        return 0;
    }
    if (!cli.isSet(noFloor)) {
        const Result f = runFloor(o);
        print(f);
        const Result s = runServer(o);
        print(s);
        printVersusFloor(s, f);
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
