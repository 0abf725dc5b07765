/*
 * Starts a server for a load run in a temporary home and stops it again. The constructor writes a
 * settings file with fresh loopback ports for the modem and dispatcher sides and one section per
 * simulated modem, optionally blocks the log folder, starts the program through startPinned and
 * records its pid. The destructor calls stop, which sends SIGTERM and falls back to a kill.
 */
#include "launchedserver.h"

#include <QFile>
#include <QProcessEnvironment>
#include <csignal>
#include <sys/prctl.h>

#include "pinning.h"
#include "sockets.h"

namespace kmx::bench
{

void dieWithGenerator(QProcess& p)
{
    // The modifier runs in the child after fork and before exec, so the started program gets
    // SIGTERM when the process that started it ends.
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

LaunchedServer::LaunchedServer(const QString& program, int modems, long long imeiBase, bool logOff,
                               int cpu)
    : imeiBase_(imeiBase)
{
    if (!home_.isValid())
        fail("cannot make a temporary home folder");
    modemPort_ = freePort();
    dispatcherPort_ = freePort();
    std::string ini = "[Config]\r\nmodemsport=" + std::to_string(modemPort_) +
                      "\r\ndispport=" + std::to_string(dispatcherPort_) + "\r\n";
    for (int i = 0; i < modems; ++i) {
        // Ports are taken in section order, so tcpPort(i) belongs to the section named imei(i).
        ports_.push_back(freePort());
        ini += "[Modem" + imei(i) + "]\r\ntcpport=" + std::to_string(ports_.back()) + "\r\n";
    }
    QFile f(home_.filePath("Server_Velmora_KMX_232(485).ini"));
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(ini.data(), qint64(ini.size())) != qint64(ini.size()))
        fail("cannot write the settings file");
    f.close();
    if (logOff) {
        // An empty file named Log takes the path where the server would make its log folder.
        QFile block(home_.filePath("Log"));
        if (!block.open(QIODevice::WriteOnly))
            fail("cannot block the log folder");
    }

    startPinned(process_, cpu);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KMX_COMDIR", home_.filePath("com"));
    process_.setProcessEnvironment(env);
    process_.start(program, {"--home", home_.path()});
    if (!process_.waitForStarted(10000))
        fail("cannot start " + program.toStdString());
    // The pid is kept for readers of /proc figures.
    pid_ = long(process_.processId());
}

LaunchedServer::~LaunchedServer()
{
    stop();
}

bool LaunchedServer::stop()
{
    // An already ended server just reports how it ended, so the destructor after an explicit stop
    // gives the same answer without signalling again.
    if (process_.state() == QProcess::NotRunning)
        return process_.exitStatus() == QProcess::NormalExit;
    process_.terminate();
    if (process_.waitForFinished(10000))
        return process_.exitStatus() == QProcess::NormalExit;
    // After 10 s without an exit the server is killed and given 5 s more; the result is then
    // false.
    process_.kill();
    process_.waitForFinished(5000);
    return false;
}

} // namespace kmx::bench
