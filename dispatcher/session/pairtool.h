#pragma once
// The virtual COM pair tool, com0com/setupc in the dispatcher's home folder, started
// with that folder as its working folder and its arguments as a list (never through a
// shell). Its standard output and errors are read together. The wait is bounded, and the
// event loop keeps running meanwhile (painting, the server connection, the timers);
// only the operator's input waits until the tool has ended.
#include <QString>
#include <QStringList>

namespace kmx::disp
{

struct PairToolRun {
    bool ended = false; // the tool ran and ended (whatever its status)
    bool ok = false;    // ... with status 0
    QString error;      // why it failed: the system's text, or the tool's own output
    QStringList lines;  // what the tool printed
};

class PairTool
{
public:
    static constexpr int kDefaultTimeoutMs = 30000;
    static constexpr const char* kInstalled = "Установка пары ком портов завершена!";

    explicit PairTool(const QString& homeFolder);
    QString program() const;
    QString workingFolder() const { return folder_; }
    void setTimeout(int ms) { timeoutMs_ = ms; }

    // Runs `command` with `arguments` and collects what it prints. Fails when the tool
    // cannot be started or does not end in time.
    PairToolRun run(const QString& command, const QStringList& arguments = {}) const;
    // Creates the pair COMN / COMNS: "install", then "updatefnames" (waited for), then
    // "update" (only started). A tool that ends with a failure status fails the install
    // with its output; on success the last line is the completion message.
    PairToolRun install(const QString& number) const;
    // The descriptions of the pairs "updatefnames" reports.
    PairToolRun listPairs() const;

private:
    QString folder_;
    int timeoutMs_ = kDefaultTimeoutMs;
};

} // namespace kmx::disp
