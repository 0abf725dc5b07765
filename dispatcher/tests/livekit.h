#pragma once
// The real programs on loopback for the dispatcher's tests: Server_KMX in a temporary
// home folder on free ports, simulated field modems, kmxdisp, and the event-loop waits.
#include <QProcess>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/tests/eventloopkit.h"
#include "common/tests/tempdir.h"

namespace kmx::disp::test
{

using kmx::test::freePort;
// Runs the event loop until pred() holds or the time is up (generous: shared machines).
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 30000)
{
    return kmx::test::waitUntil(pred, timeoutMs);
}
// A program of the build's bin folder.
inline QString program(const char* name)
{
    return kmx::test::binProgram(name);
}

class LiveServer
{
public:
    // The settings file holds the two free ports, then `extraIni`.
    explicit LiveServer(const std::string& extraIni = {});
    ~LiveServer();

    bool start();
    // Connects `count` simulated modems with IMEIs counting up from `firstImei`, and
    // waits until the server has written a section for each.
    bool connectModems(int count, const std::string& firstImei);
    void stopModems();

    std::string iniPath() const;
    std::string log() const;
    bool waitLog(const std::string& text) const;

    kmx::test::TempDir home;
    kmx::test::TempDir comDir;
    quint16 modemPort = 0;
    quint16 dispatcherPort = 0;

private:
    QProcess server_;
    std::vector<std::unique_ptr<QProcess>> modems_;
};

struct RunResult {
    int exitCode = -1;
    QString out, err;
};
// Runs kmxdisp with `args` (and `input` on its standard input) in the environment `env`.
RunResult runKmxdisp(const QStringList& args, const QStringList& env = {},
                     const QByteArray& input = {});

} // namespace kmx::disp::test
