#pragma once
// The simulated modem as a child process, for tests through the real serial port.
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <cstdlib>
#include <string>

namespace kmx::test
{

inline constexpr int kWaitMs = 10000; // generous for a slow, shared machine

// One simulated modem, started with its port reachable as a link in the test's folder.
class SimModemProcess
{
public:
    // An empty linkPath leaves the modem on its own pseudo-terminal (see portPath()).
    SimModemProcess(const std::string& linkPath, QStringList args) : path_(linkPath)
    {
        const char* bin = std::getenv("KMX_BIN_DIR");
        if (!linkPath.empty())
            args << "--link" << QString::fromStdString(linkPath);
        process_.start(QString(bin ? bin : ".") + "/simmodem", args);
        ready_ = process_.waitForStarted(kWaitMs) &&
                 QTest::qWaitFor([&] { return process_.canReadLine(); }, kWaitMs);
        if (ready_)
            announced_ = process_.readLine().trimmed().toStdString();
        if (path_.empty() && announced_.rfind("port: ", 0) == 0)
            path_ = announced_.substr(6);
    }
    ~SimModemProcess() { stop(); }
    SimModemProcess(const SimModemProcess&) = delete;
    SimModemProcess& operator=(const SimModemProcess&) = delete;

    bool ready() const { return ready_ && announced_ == "port: " + path_; }
    const std::string& portPath() const { return path_; }
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(kWaitMs))
            process_.kill();
        process_.waitForFinished(kWaitMs);
    }

private:
    std::string path_;
    QProcess process_;
    bool ready_ = false;
    std::string announced_;
};

} // namespace kmx::test
