/*
 * Runs the com0com setupc program as a child process, waits for it in a local event loop bounded
 * by a single-shot timer, and packs the outcome into a PairToolRun. run is the one place that
 * starts and waits for the tool. install chains three tool commands on top of it, and listPairs
 * reduces the "updatefnames" output to pair descriptions through pairtexts. Output is capped at
 * kMaxOutput bytes across every read of one run.
 */
#include "dispatcher/session/pairtool.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include "common/paths.h"
#include "dispatcher/session/pairtexts.h"
#include "kmx_version.h"

namespace kmx::disp
{
namespace
{
// More output than any pair listing gives; the rest is read and dropped.
constexpr qsizetype kMaxOutput = 1 << 20;
} // namespace

// The tool in the home folder (the build tree puts it there), else the copy installed with
// the program (<prefix>/lib/kmx/com0com).
PairTool::PairTool(const QString& homeFolder)
    : folder_(QString::fromStdString(
          kmx::shippedFile(homeFolder.toStdString(), "com0com", KMX_INSTALL_LIBDIR)))
{
}

QString PairTool::program() const
{
    return folder_ + "/setupc";
}

PairToolRun PairTool::run(const QString& command, const QStringList& arguments) const
{
    PairToolRun result;
    QProcess p;
    p.setProgram(program());
    p.setArguments(QStringList{command} + arguments);
    p.setWorkingDirectory(folder_);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    // Each chunk is cut to the room left under kMaxOutput; once the cap is reached, left(0) drops
    // whole chunks, but they are still read so the pipe keeps draining.
    QObject::connect(&p, &QProcess::readyRead, [&] {
        const QByteArray chunk = p.readAll();
        output += chunk.left(kMaxOutput - output.size());
    });
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    // Only a failed start ends the wait here; a crash is followed by finished, which already quits
    // the loop.
    QObject::connect(&p, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    p.start();
    limit.start(timeoutMs_);
    // A failed start can be reported inside start(), before exec; entering the loop then would
    // wait for the timer, because the earlier quit is lost.
    if (p.state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (p.error() == QProcess::FailedToStart) {
        result.error = program() + ": " + p.errorString();
        return result;
    }
    // Still running here means the timer ended the loop: the process is killed and given up to 5 s
    // to end, and the message reports the limit in seconds, for example 30 for 30000 ms.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
        result.error = QStringLiteral("%1 %2: did not end within %3 s, stopped")
                           .arg(program(), command)
                           .arg(timeoutMs_ / 1000.0);
        return result;
    }
    // Bytes still buffered after finished are read here, under the same cap.
    output += p.readAll().left(kMaxOutput - output.size());
    result.lines = outputLines(output);
    result.ended = true;
    result.ok = true;
    // A crash or a nonzero exit code fails the run with the tool's own output; the status text is
    // used only when the tool printed nothing.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        result.ok = false;
        result.error = result.lines.join('\n');
        if (result.error.isEmpty())
            result.error = QStringLiteral("%1 %2: ended with status %3")
                               .arg(program(), command)
                               .arg(p.exitCode());
    }
    return result;
}

PairToolRun PairTool::install(const QString& number) const
{
    PairToolRun r =
        run(QStringLiteral("install"), {"PortName=COM" + number, "PortName=COM" + number + "S"});
    if (!r.ok)
        return r;
    // Only a failure to start or finish "updatefnames" fails the install; its exit status and
    // output are not used.
    const PairToolRun names = run(QStringLiteral("updatefnames"));
    if (!names.ended) {
        r.ok = false;
        r.error = names.error;
        return r;
    }
    QProcess update;
    update.setProgram(program());
    update.setArguments({QStringLiteral("update")});
    update.setWorkingDirectory(folder_);
    update.setStandardOutputFile(QProcess::nullDevice());
    update.setStandardErrorFile(QProcess::nullDevice());
    // "update" is only started, not waited for; its output goes to the null device, and only a
    // failure to start it fails the install.
    if (!update.startDetached()) {
        r.ok = false;
        r.error = program() + " update: " + update.errorString();
        return r;
    }
    r.lines << QString::fromUtf8(kInstalled);
    return r;
}

PairToolRun PairTool::listPairs() const
{
    PairToolRun r = run(QStringLiteral("updatefnames"));
    r.ok = r.ended; // the listing is read whatever the tool's status
    // Every line without "CNCBUS" is dropped, so a failed run yields its descriptions and no error
    // lines.
    r.lines = pairDescriptions(r.lines);
    return r;
}

} // namespace kmx::disp
