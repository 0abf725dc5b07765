// Time of `kmxdisp list` against the real Server_KMX whose settings file holds many modem
// sections (no modem connected: the listing chain and one polling round). The reference
// is the same run against a server that knows one modem, so the ratio shows what the
// list itself costs beyond starting kmxdisp and logging in. Run by hand: --help.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/programinfo.h"
#include "launchedserver.h"
#include "sockets.h"

using namespace kmx::bench;

namespace
{

// A server in its own home whose settings file holds `modems` full modem sections.
class ListingServer
{
public:
    // Writes a settings file with the dispatcher port and `modems` full modem sections into a
    // fresh temporary home, starts Server_KMX on it, and returns only once the dispatcher port
    // accepts a connection; any failure ends the whole run through fail().
    ListingServer(const QString& binDir, int modems)
    {
        if (!home_.isValid())
            fail("cannot make a temporary home folder");
        port_ = freePort();
        // The modem port is a second free port that the settings only name; nothing here connects
        // to it.
        std::string ini = "[Config]\r\nmodemsport=" + std::to_string(freePort()) +
                          "\r\ndispport=" + std::to_string(port_) + "\r\n";
        for (int i = 0; i < modems; ++i) {
            // IMEIs count up from one 15-digit base, e.g. i = 3 gives 861000000000003, so no two
            // sections share a name; each modem also gets TCP port 30000 + i.
            const std::string imei = std::to_string(861000000000000LL + i);
            ini += "[Modem" + imei + "]\r\nimei=" + imei + "\r\ntype=KMX 232(485)\r\nname=Bench " +
                   std::to_string(i) +
                   "\r\nfw=03.0007.0000\r\nnumber1=+79000000000\r\nnumber2=+79000000001\r\n"
                   "serial=" +
                   std::to_string(i) + "\r\ntcpport=" + std::to_string(30000 + i) +
                   "\r\ncomport=0\r\ntomodem=\r\n";
        }
        QFile f(home_.filePath("Server_Velmora_KMX_232(485).ini"));
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(ini.data(), qint64(ini.size())) != qint64(ini.size()))
            fail("cannot write the settings file");
        f.close();
        // The server gets SIGTERM if this benchmark dies, so a failed run leaves no server behind.
        dieWithGenerator(process_);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // KMX_COMDIR is set to a folder inside the temporary home.
        env.insert("KMX_COMDIR", home_.filePath("com"));
        process_.setProcessEnvironment(env);
        process_.start(binDir + "/Server_KMX", {"--home", home_.path()});
        if (!process_.waitForStarted(10000))
            fail("cannot start Server_KMX");
        // Up to 100 connection attempts with 100 ms pauses between them; the probe connection is
        // closed at once, as only the listening matters.
        const int fd = connectWithRetry(port_, 100, 100);
        if (fd < 0)
            fail("the server does not listen on its dispatcher port");
        ::close(fd);
    }
    // SIGTERM first, and a kill only if the server has not ended within 10 s.
    ~ListingServer()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
    }
    std::uint16_t port() const { return port_; }

private:
    QTemporaryDir home_;
    QProcess process_;
    std::uint16_t port_ = 0;
};

// Seconds of one `kmxdisp list`; fails the run unless it lists `expected` lines.
double timeList(const QString& binDir, std::uint16_t port, int expected, const QString& appData)
{
    // AppData is the same temporary folder for every run, and the timer covers the whole kmxdisp
    // process from start to exit, which may take up to 120 s.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("AppData", appData);
    env.insert("KMX_DISP_PASSWORD", "pelun");
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(binDir + "/kmxdisp", {"--server", "127.0.0.1:" + QString::number(port), "list"});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        fail("kmxdisp list failed: " + p.readAllStandardError().toStdString());
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    // One newline per listed modem on standard output is expected.
    const int lines = int(p.readAllStandardOutput().count('\n'));
    if (lines != expected)
        fail("kmxdisp listed " + std::to_string(lines) + " modems, not " +
             std::to_string(expected));
    return seconds;
}

// Takes the vector by value so sorting leaves the caller's times as they were; it needs at least
// one value, and for an even count returns the upper middle one, e.g. four runs give sorted index
// 2.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (kmx::versionRequested(argc, argv))
        return kmx::printVersion("bench_dispatcher_listing");
    int modems = 256;
    int runs = 5;
    // An unknown argument, or --modems or --runs without a value after it, prints the usage;
    // values below 1, including the 0 that atoi gives for non-numbers, become 1.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--modems") == 0 && i + 1 < argc) {
            modems = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr,
                         "usage: bench_dispatcher_listing [--modems N] [--runs R]\n"
                         "  Starts Server_KMX with N modem sections (default 256) and times R\n"
                         "  runs (default 5) of `kmxdisp list`, against the same with one\n"
                         "  modem section. Server_KMX and kmxdisp are taken from ../bin.\n");
            // Exit code 0 for --help and 2 for any other argument that reaches the usage branch.
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    QCoreApplication app(argc, argv);
    const QString binDir = QCoreApplication::applicationDirPath() + "/../bin";
    QTemporaryDir appData;
    // Both servers run side by side for every run; freePort never hands out the same port twice,
    // so their ports cannot clash.
    ListingServer many(binDir, modems);
    ListingServer one(binDir, 1);
    std::vector<double> manyTimes, oneTimes;
    // Each run times the one-modem server first and then the many-modem one, so both series are
    // spread over the same stretch of time.
    for (int r = 0; r < runs; ++r) {
        oneTimes.push_back(timeList(binDir, one.port(), 1, appData.path()));
        manyTimes.push_back(timeList(binDir, many.port(), modems, appData.path()));
    }
    const double m = median(manyTimes), o = median(oneTimes);
    std::printf("kmxdisp list, median of %d runs:\n", runs);
    std::printf("  reference, 1 modem:  %.3f s\n", o);
    std::printf("  %d modems:          %.3f s  (%.1f x the reference, %.2f ms per modem "
                "beyond it)\n",
                modems, m, m / o, (m - o) * 1000.0 / std::max(1, modems - 1));
    return 0;
}
