// Drives N simulated modems, each with one local TCP client, with fixed-size records both
// ways at a set rate, first through the real Server_KMX, then through one socat TCP relay
// per pair, and prints delivered packets per second, loss, reordering, one-way latency
// (median, 99th percentile), CPU time and peak memory of the relaying processes.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "server/eventloop/epolleventdispatcher.h"
#include "tools/fieldmodem/fieldmodem.h"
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
};

struct Result {
    QString name;
    double seconds = 0;
    std::uint64_t sent[2] = {}, delivered[2] = {}, reordered[2] = {}, corrupt[2] = {};
    double p50[2] = {}, p99[2] = {}, max[2] = {};
    double cpu = 0;
    long peakKiB = 0;
};

// Runs the event loop (blocking, not spinning) until pred() holds or the time is up.
bool spinUntil(const std::function<bool()>& pred, int timeoutMs)
{
    if (pred())
        return true;
    QEventLoop loop;
    QTimer check, limit;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(5);
    limit.setSingleShot(true);
    limit.start(timeoutMs);
    loop.exec();
    return pred();
}

void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

// A loopback port nobody listens on and not handed out before in this run.
quint16 freePort()
{
    static QSet<quint16> given;
    for (;;) {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        if (!given.contains(s.serverPort())) {
            given.insert(s.serverPort());
            return s.serverPort();
        }
    }
}

// The traffic: every endpoint sends one record per period, start times spread evenly.
// send(direction, endpoint, record): 0 = modem to client, 1 = client to modem.
Result drive(const Options& o, const QString& name,
             const std::function<void(int, int, const QByteArray&)>& send, Direction (&dirs)[2],
             const std::function<double()>& cpu, const std::function<long()>& peak)
{
    const std::uint64_t period = std::uint64_t(1e9 / o.rate);
    const int endpoints = 2 * o.modems;
    std::vector<std::uint64_t> due(static_cast<std::size_t>(endpoints));
    std::vector<std::uint32_t> seq(std::size_t(endpoints), 0);
    const std::uint64_t start = nowNs();
    for (int e = 0; e < endpoints; ++e)
        due[std::size_t(e)] = start + period * std::uint64_t(e) / std::uint64_t(endpoints);
    const std::uint64_t from = start + std::uint64_t(o.warmupS) * 1000000000ull;
    const std::uint64_t to = from + std::uint64_t(o.seconds) * 1000000000ull;
    dirs[0].setWindow(from, to);
    dirs[1].setWindow(from, to);

    double cpuFrom = 0;
    bool measuring = false;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const std::uint64_t now = nowNs();
        if (!measuring && now >= from) {
            measuring = true;
            cpuFrom = cpu();
        }
        for (int e = 0; e < endpoints; ++e) {
            auto& d = due[std::size_t(e)];
            if (o.only >= 0 && e % 2 != o.only)
                continue;
            while (d <= now && d < to) {
                const int dir = e % 2, idx = e / 2;
                const std::uint64_t t = nowNs();
                send(dir, idx, makeRecord(o.size, std::uint16_t(idx), ++seq[std::size_t(e)], t));
                dirs[dir].countSent(t);
                d += period;
            }
        }
        if (now >= to)
            tick.stop();
    });
    tick.start();
    spinUntil([&] { return !tick.isActive(); }, (o.warmupS + o.seconds + 30) * 1000);
    const double cpuTo = cpu();
    spinFor(2000); // the last records drain

    Result r;
    r.name = name;
    r.seconds = o.seconds;
    for (int d = 0; d < 2; ++d) {
        r.sent[d] = dirs[d].sent();
        r.delivered[d] = dirs[d].delivered();
        r.reordered[d] = dirs[d].reordered();
        r.corrupt[d] = dirs[d].corrupt();
        r.p50[d] = dirs[d].latencyUs(50);
        r.p99[d] = dirs[d].latencyUs(99);
        r.max[d] = dirs[d].latencyUs(100);
    }
    r.cpu = cpuTo - cpuFrom;
    r.peakKiB = peak();
    return r;
}

Result runServer(const Options& o)
{
    QTemporaryDir home;
    const quint16 modemPort = freePort(), dispPort = freePort();
    std::vector<quint16> ports;
    QByteArray ini = QStringLiteral("[Config]\r\nmodemsport=%1\r\ndispport=%2\r\n")
                         .arg(modemPort)
                         .arg(dispPort)
                         .toLatin1();
    for (int i = 0; i < o.modems; ++i) {
        ports.push_back(freePort());
        ini += QStringLiteral("[Modem%1]\r\ntcpport=%2\r\n")
                   .arg(350000000000000ll + i)
                   .arg(ports.back())
                   .toLatin1();
    }
    QFile f(home.filePath("Server_Velmora_KMX_232(485).ini"));
    f.open(QIODevice::WriteOnly);
    f.write(ini);
    f.close();
    if (o.logOff) {
        // A file where the log folder belongs: every log line fails at once.
        QFile block(home.filePath("Log"));
        block.open(QIODevice::WriteOnly);
    }

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KMX_COMDIR", home.filePath("com"));
    server.setProcessEnvironment(env);
    server.start(o.server, {"--home", home.path()});
    if (!server.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(o.server));
        std::exit(1);
    }
    const qint64 pid = server.processId();
    spinFor(500);

    Direction dirs[2] = {Direction(o.modems, o.size), Direction(o.modems, o.size)};
    std::vector<std::unique_ptr<FieldModem>> modems;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < o.modems; ++i) {
        IdentifyRecord id;
        id.imei = std::to_string(350000000000000ll + i);
        id.kind = 10;
        id.halfPeriod = 0;
        auto m = std::make_unique<FieldModem>(id);
        FieldModem* mp = m.get();
        QObject::connect(mp, &FieldModem::connected, mp, [mp] { mp->sendIdentify(); });
        QObject::connect(mp, &FieldModem::dataReceived, mp,
                         [&dirs, i](const QByteArray& d) { dirs[1].received(i, d); });
        mp->connectTo("127.0.0.1", modemPort);
        modems.push_back(std::move(m));
    }
    // A modem's port listens once it has identified: connect each client when it can.
    for (int i = 0; i < o.modems; ++i) {
        auto c = std::make_unique<QTcpSocket>();
        bool ok = false;
        for (int attempt = 0; attempt < 200 && !ok; ++attempt) {
            c->connectToHost(QHostAddress::LocalHost, ports[std::size_t(i)]);
            ok = spinUntil(
                     [&] {
                         return c->state() == QAbstractSocket::ConnectedState ||
                                c->state() == QAbstractSocket::UnconnectedState;
                     },
                     5000) &&
                 c->state() == QAbstractSocket::ConnectedState;
            if (!ok) {
                c->abort();
                spinFor(50);
            }
        }
        if (!ok) {
            std::fprintf(stderr, "client %d cannot connect to port %u\n", i, ports[std::size_t(i)]);
            std::exit(1);
        }
        c->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QTcpSocket* cp = c.get();
        QObject::connect(cp, &QTcpSocket::readyRead, cp,
                         [&dirs, cp, i] { dirs[0].received(i, cp->readAll()); });
        clients.push_back(std::move(c));
    }
    spinFor(500);
    Result r = drive(
        o, "Server_KMX",
        [&](int dir, int i, const QByteArray& rec) {
            if (dir == 0)
                modems[std::size_t(i)]->sendData(rec);
            else
                clients[std::size_t(i)]->write(rec);
        },
        dirs, [&] { return processCpuSeconds(pid); }, [&] { return processPeakKiB(pid); });
    server.terminate();
    server.waitForFinished(10000);
    return r;
}

Result runSocat(const Options& o)
{
    Direction dirs[2] = {Direction(o.modems, o.size), Direction(o.modems, o.size)};
    std::vector<std::unique_ptr<QTcpServer>> listeners;
    std::vector<QTcpSocket*> clientSide(std::size_t(o.modems), nullptr);
    std::vector<std::unique_ptr<QProcess>> relays;
    std::vector<std::unique_ptr<QTcpSocket>> modemSide;
    for (int i = 0; i < o.modems; ++i) {
        auto l = std::make_unique<QTcpServer>();
        l->listen(QHostAddress::LocalHost, 0);
        QTcpServer* lp = l.get();
        QObject::connect(lp, &QTcpServer::newConnection, lp, [&, lp, i] {
            QTcpSocket* c = lp->nextPendingConnection();
            c->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            clientSide[std::size_t(i)] = c;
            QObject::connect(c, &QTcpSocket::readyRead, c,
                             [&dirs, c, i] { dirs[0].received(i, c->readAll()); });
        });
        const quint16 relayPort = freePort();
        auto p = std::make_unique<QProcess>();
        p->start("socat",
                 {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,nodelay").arg(relayPort),
                  QStringLiteral("TCP:127.0.0.1:%1,nodelay").arg(lp->serverPort())});
        if (!p->waitForStarted(10000)) {
            std::fprintf(stderr, "cannot start socat\n");
            std::exit(1);
        }
        auto m = std::make_unique<QTcpSocket>();
        bool ok = false;
        for (int attempt = 0; attempt < 200 && !ok; ++attempt) {
            m->connectToHost(QHostAddress::LocalHost, relayPort);
            ok = spinUntil(
                     [&] {
                         return m->state() == QAbstractSocket::ConnectedState ||
                                m->state() == QAbstractSocket::UnconnectedState;
                     },
                     5000) &&
                 m->state() == QAbstractSocket::ConnectedState;
            if (!ok) {
                m->abort();
                spinFor(20);
            }
        }
        if (!ok) {
            std::fprintf(stderr, "cannot reach socat relay %d\n", i);
            std::exit(1);
        }
        m->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QTcpSocket* mp = m.get();
        QObject::connect(mp, &QTcpSocket::readyRead, mp,
                         [&dirs, mp, i] { dirs[1].received(i, mp->readAll()); });
        listeners.push_back(std::move(l));
        relays.push_back(std::move(p));
        modemSide.push_back(std::move(m));
    }
    spinUntil(
        [&] {
            return std::all_of(clientSide.begin(), clientSide.end(), [](auto* c) { return c; });
        },
        30000);
    spinFor(500);
    auto cpu = [&] {
        double s = 0;
        for (auto& p : relays)
            s += processCpuSeconds(p->processId());
        return s;
    };
    auto peak = [&] {
        long s = 0;
        for (auto& p : relays)
            s += processPeakKiB(p->processId());
        return s;
    };
    Result r = drive(
        o, QStringLiteral("socat x%1").arg(o.modems),
        [&](int dir, int i, const QByteArray& rec) {
            if (dir == 0)
                modemSide[std::size_t(i)]->write(rec);
            else if (clientSide[std::size_t(i)])
                clientSide[std::size_t(i)]->write(rec);
        },
        dirs, cpu, peak);
    for (auto& m : modemSide)
        m->abort();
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
        const double lossPct =
            r.sent[d] ? 100.0 * double(r.sent[d] - std::min(r.sent[d], r.delivered[d])) /
                            double(r.sent[d])
                      : 0;
        std::printf("  %s: sent %llu, delivered %llu (%.1f packets/s), lost %llu (%.3f%%), "
                    "reordered %llu, corrupt %llu,"
                    " latency median %.0f us, p99 %.0f us, max %.0f us\n",
                    names[d], (unsigned long long)r.sent[d], (unsigned long long)r.delivered[d],
                    double(r.delivered[d]) / r.seconds,
                    (unsigned long long)(r.sent[d] - std::min(r.sent[d], r.delivered[d])), lossPct,
                    (unsigned long long)r.reordered[d], (unsigned long long)r.corrupt[d], r.p50[d],
                    r.p99[d], r.max[d]);
    }
    std::printf("  CPU time %.2f s (%.1f%% of one core), peak memory %.1f MB\n", r.cpu,
                100.0 * r.cpu / r.seconds, double(r.peakKiB) / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    // About a thousand sockets: a poll() per wake-up would make the driver the bottleneck.
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription("Server_KMX relay benchmark against socat TCP relays.");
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
    for (const auto& opt : {modems, rate, size, seconds, server, noSocat, logOff, only})
        cli.addOption(opt);
    cli.process(app);
    Options o;
    o.modems = std::clamp(cli.value(modems).toInt(), 1, 256);
    o.rate = std::max(0.1, cli.value(rate).toDouble());
    o.size = std::clamp(cli.value(size).toInt(), 14, 1020);
    o.seconds = std::max(1, cli.value(seconds).toInt());
    o.server = cli.value(server);
    o.logOff = cli.isSet(logOff);
    if (cli.isSet(only))
        o.only = cli.value(only) == QLatin1String("c2m") ? 1 : 0;

    std::printf(
        "%d modems, %d local clients, %d-byte packets, %.0f packets/s per modem per direction\n",
        o.modems, o.modems, o.size, o.rate);
    const Result s = runServer(o);
    print(s);
    if (cli.isSet(noSocat))
        return 0;
    const Result r = runSocat(o);
    print(r);
    std::printf("== Server_KMX / socat: CPU %.2fx, peak memory %.2fx, p99 latency %.2fx / %.2fx\n",
                r.cpu > 0 ? s.cpu / r.cpu : 0.0,
                r.peakKiB ? double(s.peakKiB) / double(r.peakKiB) : 0.0,
                r.p99[0] > 0 ? s.p99[0] / r.p99[0] : 0.0, r.p99[1] > 0 ? s.p99[1] / r.p99[1] : 0.0);
    return 0;
}
