#pragma once
// A Server_KMX started for a run in a temporary home: its modem and dispatcher ports on
// free loopback ports, and one modem section per simulated modem (IMEI base + i) with a
// local TCP port of its own. The server is stopped when this ends, or when the
// generator dies.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

namespace kmx::bench
{

class LaunchedServer
{
public:
    // logOff: a file where the log folder belongs, so every log line fails at once.
    // cpu: the one CPU the server runs on (-1: any).
    LaunchedServer(const QString& program, int modems, long long imeiBase, bool logOff = false,
                   int cpu = -1);
    ~LaunchedServer();
    LaunchedServer(const LaunchedServer&) = delete;
    LaunchedServer& operator=(const LaunchedServer&) = delete;

    long pid() const { return pid_; }
    std::uint16_t modemPort() const { return modemPort_; }
    std::uint16_t dispatcherPort() const { return dispatcherPort_; }
    // Local TCP port of modem i.
    std::uint16_t tcpPort(int i) const { return ports_[std::size_t(i)]; }
    std::string imei(int i) const { return std::to_string(imeiBase_ + i); }
    QString home() const { return home_.path(); }
    // Stops the server (SIGTERM) and waits for it; true when it ended by itself in time.
    bool stop();

private:
    QTemporaryDir home_;
    QProcess process_;
    long long imeiBase_;
    long pid_ = 0;
    std::uint16_t modemPort_ = 0, dispatcherPort_ = 0;
    std::vector<std::uint16_t> ports_;
};

// A child started for the run gets SIGTERM when the generator ends, also through fail().
void dieWithGenerator(QProcess& p);

} // namespace kmx::bench
