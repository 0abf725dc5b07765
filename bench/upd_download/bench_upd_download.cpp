// Downloads one file N times in parallel, R rounds, from UpdServer ("GetFile=NAME#", the
// "file#" header, the bytes, "EndTransfer") and from `python3 -m http.server` serving the
// same file (HTTP/1.0 GET), with the same client: one thread per parallel download, blocking
// sockets, a 256 KiB receive buffer. Prints each server's throughput, its CPU time per MiB
// sent (from /proc), and the ratio UpdServer / http.server.
//
// UpdServer takes at most 4 connections per source address, so the client threads connect
// from 127.0.0.1, 127.0.0.2, ... four to an address (the same for both servers); a
// connection refused because the previous one of that thread is still being closed on the
// server's side is retried and counted.
#include "common/programinfo.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Binds a loopback socket to port 0 so the kernel picks a free port, reads that port back, and
// closes the socket before returning the number.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

int connectFrom(int index, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000001u + std::uint32_t(index / 4));
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may take only part of the text. MSG_NOSIGNAL turns a peer that has closed
// into a false return instead of SIGPIPE.
bool sendAll(int fd, const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

// One download: the bytes of the answer (header included), or -1.
long long download(int index, quint16 port, bool http, const std::string& name,
                   std::uint64_t fileSize, std::vector<char>& buf)
{
    const int fd = connectFrom(index, port);
    if (fd < 0)
        return -1;
    if (!sendAll(fd, http ? "GET /" + name + " HTTP/1.0\r\n\r\n" : "GetFile=" + name + "#")) {
        ::close(fd);
        return -1;
    }
    // The exact UpdServer header expected before the bytes. For the 8 MiB file it is 35
    // characters, so the answer is complete at 35 + 8388608 = 8388643 bytes.
    const std::string head = "file#" + name + "#" + std::to_string(fileSize) + "#";
    const std::uint64_t whole = head.size() + fileSize;
    long long got = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        got += n;
        // UpdServer's answer ends only when that exact count has arrived. The HTTP/1.0 answer ends
        // when the server closes, so recv returns 0. Its count includes the HTTP response headers.
        if (!http && std::uint64_t(got) == whole) {
            sendAll(fd, "EndTransfer");
            // The server closes once the marker is in; wait for it.
            while (::recv(fd, buf.data(), buf.size(), 0) > 0) {
            }
            break;
        }
    }
    ::close(fd);
    // Header bytes are counted, so run treats any count of at least fileSize as a complete
    // download.
    return got;
}

double cpuSeconds(qint64 pid)
{
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    // Fields after the command's closing parenthesis; utime and stime are 14 and 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // Clock ticks of user plus system time, turned into seconds with the system's ticks per
    // second. The function returns 0 when the file cannot be read or is short.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) /
           double(::sysconf(_SC_CLK_TCK));
}

// seconds is wall time of the run, cpu is the server process's CPU seconds in it, and mib holds
// only the bytes of complete downloads.
struct Result {
    double seconds = 0, cpu = 0, mib = 0;
    long long failures = 0, retries = 0;
};

Result run(qint64 pid, quint16 port, bool http, const std::string& name, std::uint64_t fileSize,
           int parallel, int rounds)
{
    // Counters shared by all client threads, so they are atomic.
    std::atomic<long long> bytes{0}, failures{0}, retries{0};
    const double cpuBefore = cpuSeconds(pid);
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < parallel; ++t)
        threads.emplace_back([&, t] {
            std::vector<char> buf(256 * 1024);
            for (int r = 0; r < rounds; ++r) {
                long long got = -1;
                // Retries a refused connection or a short download up to 1000 times, 2 ms apart,
                // counting each retry. A round fails only when every attempt fell short.
                for (int attempt = 0; attempt < 1000 && got < (long long)fileSize; ++attempt) {
                    if (attempt > 0) {
                        ++retries;
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                    got = download(t, port, http, name, fileSize, buf);
                }
                if (got < (long long)fileSize)
                    ++failures;
                else
                    bytes += got;
            }
        });
    for (auto& th : threads)
        th.join();
    Result res;
    res.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The difference of the server's CPU time across the run, so the warm-up runs are not
    // included.
    res.cpu = cpuSeconds(pid) - cpuBefore;
    res.mib = double(bytes.load()) / (1024.0 * 1024.0);
    res.failures = failures;
    res.retries = retries;
    return res;
}

// Up to 200 connection attempts, 50 ms apart (about 10 s), until the server accepts.
bool waitListening(quint16 port)
{
    for (int i = 0; i < 200; ++i) {
        const int fd = connectFrom(0, port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

void print(const char* who, const Result& r)
{
    // Throughput in MiB/s and the server's CPU milliseconds per MiB delivered.
    std::printf("%-12s %8.1f MiB in %6.2f s: %8.1f MiB/s, server CPU %6.2f ms/MiB%s\n", who, r.mib,
                r.seconds, r.mib / r.seconds, 1000.0 * r.cpu / r.mib,
                r.failures ? "  (FAILED DOWNLOADS)" : "");
    if (r.failures || r.retries)
        std::printf("             %lld failed, %lld retried connections\n", r.failures, r.retries);
}

} // namespace

int main(int argc, char** argv)
{
    if (kmx::versionRequested(argc, argv))
        return kmx::printVersion("bench_upd_download");
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Parallel downloads of one file from UpdServer and from python3 -m http.server.");
    parser.addHelpOption();
    parser.addOption({"size", "file size in MiB (default 8)", "MiB", "8"});
    parser.addOption({"parallel", "parallel downloads (default 32)", "N", "32"});
    parser.addOption({"rounds", "downloads per parallel client (default 4)", "N", "4"});
    parser.process(app);
    // The size is given in MiB, so 8 becomes 8388608 bytes. That is a multiple of 8, so the 64-bit
    // block below fills it exactly.
    const std::uint64_t size = parser.value("size").toULongLong() * 1024 * 1024;
    const int parallel = parser.value("parallel").toInt();
    const int rounds = parser.value("rounds").toInt();

    QTemporaryDir home;
    QDir().mkpath(home.filePath("firmware"));
    const std::string name = "KMX_fw1_0000.0000.bin";
    {
        QFile f(home.filePath("firmware/" + QString::fromStdString(name)));
        f.open(QIODevice::WriteOnly);
        // The fixed seed makes every run write the same content.
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> block(size / 8);
        for (auto& w : block)
            w = random();
        f.write(reinterpret_cast<const char*>(block.data()), qint64(block.size() * 8));
    }
    // The server binary is taken from ../bin beside the bench.
    const QString bin = QCoreApplication::applicationDirPath() + "/../bin/";
    // Three loopback ports. The configuration port is only passed to UpdServer.
    const quint16 updPort = freePort(), confPort = freePort(), httpPort = freePort();
    QProcess upd, http;
    upd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    upd.start(bin + "UpdServer", {"--home", home.path(), "--update-port", QString::number(updPort),
                                  "--config-port", QString::number(confPort)});
    http.setProcessChannelMode(QProcess::MergedChannels);
    // http.server's request log is discarded.
    http.setStandardOutputFile(QProcess::nullDevice());
    http.start("python3", {"-m", "http.server", "--bind", "127.0.0.1", "--directory",
                           home.filePath("firmware"), QString::number(httpPort)});
    // Both servers must both start and accept a connection before anything is timed.
    if (!upd.waitForStarted() || !http.waitForStarted() || !waitListening(updPort) ||
        !waitListening(httpPort)) {
        std::fprintf(stderr, "bench: a server did not start\n");
        return 1;
    }
    std::printf("%d parallel downloads x %d rounds of a %llu MiB file on loopback\n", parallel,
                rounds, (unsigned long long)(size >> 20));
    // Warm the page cache and both servers once.
    run(upd.processId(), updPort, false, name, size, 1, 1);
    run(http.processId(), httpPort, true, name, size, 1, 1);
    // The two measured runs go one after the other, so the servers never compete for the machine.
    const Result u = run(upd.processId(), updPort, false, name, size, parallel, rounds);
    const Result h = run(http.processId(), httpPort, true, name, size, parallel, rounds);
    print("UpdServer", u);
    print("http.server", h);
    // A ratio above 1 means UpdServer delivered more MiB per second.
    std::printf("throughput ratio UpdServer / http.server: %.2f\n",
                (u.mib / u.seconds) / (h.mib / h.seconds));
    upd.terminate();
    http.terminate();
    upd.waitForFinished();
    http.waitForFinished();
    // Exits with 1 if any download failed after all its retries.
    return u.failures || h.failures ? 1 : 0;
}
