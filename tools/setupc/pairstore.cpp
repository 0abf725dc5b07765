#include "pairstore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>

#include "common/comdir.h"

namespace kmx
{

bool PairStore::validName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    return re.match(name).hasMatch();
}

bool PairStore::ensureFolder(QString* error) const
{
    if (QFileInfo(folder_).isDir())
        return true;
    // Created 0700 at once: a chmod afterwards would leave a moment in which others may
    // plant links in it.
    const QString parent = QFileInfo(folder_).absolutePath();
    if (!QDir().mkpath(parent) ||
        (::mkdir(QFile::encodeName(folder_).constData(), 0700) != 0 && errno != EEXIST)) {
        *error = QStringLiteral("cannot create the pair folder %1: %2")
                     .arg(folder_, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Someone else may have made it first.
    const auto trusted = trustedComPairFolder(QFile::encodeName(folder_).toStdString());
    if (!trusted)
        *error = QString::fromStdString(trusted.error());
    return trusted.ok();
}

std::vector<ComPair> PairStore::pairs() const
{
    std::vector<ComPair> out;
    QDir dir(folder_);
    for (const QString& f : dir.entryList({"*.pair"}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(f));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList parts = QString::fromUtf8(file.readAll()).simplified().split(' ');
        if (parts.size() != 3 || !validName(parts[0]) || !validName(parts[1]))
            continue;
        out.push_back({parts[0], parts[1], parts[2].toLongLong()});
    }
    return out;
}

std::optional<ComPair> PairStore::find(const QString& name) const
{
    for (const ComPair& p : pairs())
        if (p.first == name || p.second == name)
            return p;
    return std::nullopt;
}

bool PairStore::writeRecord(const ComPair& p) const
{
    QSaveFile f(recordPath(p));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QStringLiteral("%1 %2 %3\n").arg(p.first, p.second).arg(p.pid).toUtf8());
    return f.commit();
}

namespace
{
// The recorded process still runs and is a socat: never signal a process that took its pid.
bool isPairProcess(qint64 pid)
{
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmd.open(QIODevice::ReadOnly) && cmd.readAll().contains("socat");
}
} // namespace

bool PairStore::alive(const ComPair& p) const
{
    if (!isPairProcess(p.pid))
        return false;
    // A link whose terminal is gone does not count.
    return QFileInfo::exists(linkPath(p.first)) && QFileInfo::exists(linkPath(p.second));
}

void PairStore::remove(const ComPair& p) const
{
    if (isPairProcess(p.pid))
        ::kill(static_cast<pid_t>(p.pid), SIGTERM);
    QFile::remove(linkPath(p.first));
    QFile::remove(linkPath(p.second));
    QFile::remove(recordPath(p));
}

bool PairStore::start(ComPair& p, QString* error) const
{
    if (auto old = find(p.first))
        remove(*old);
    if (auto old = find(p.second))
        remove(*old);
    // Each end: a pseudo-terminal in raw mode without echo, reached through its link.
    // setsid puts socat in a session of its own, so a terminal's Ctrl+C or the end of
    // this program does not reach it. The link is named relative to socat's working
    // folder, the pair folder: the folder's path may hold a ',', which socat would read
    // as the start of an option; a port name never does.
    const auto end = [&](const QString& name) {
        return QStringLiteral("pty,link=%1,raw,echo=0").arg(name);
    };
    // Nothing of this program's standard channels goes with it: a caller reading this
    // program's output to its end ($(setupc install ...), a pipe) would wait for the
    // pair's removal.
    QProcess socat;
    socat.setProgram(QStringLiteral("setsid"));
    socat.setArguments({QStringLiteral("socat"), end(p.first), end(p.second)});
    socat.setWorkingDirectory(folder_);
    socat.setStandardInputFile(QProcess::nullDevice());
    socat.setStandardOutputFile(QProcess::nullDevice());
    socat.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!socat.startDetached(&pid)) {
        *error = QStringLiteral("cannot start socat (is it installed?)");
        return false;
    }
    p.pid = pid;
    QDeadlineTimer deadline(5000);
    while (!(QFileInfo::exists(linkPath(p.first)) && QFileInfo::exists(linkPath(p.second)))) {
        if (deadline.hasExpired() || ::kill(static_cast<pid_t>(pid), 0) != 0) {
            *error = QStringLiteral("socat did not create %1 and %2").arg(p.first, p.second);
            remove(p);
            return false;
        }
        QThread::msleep(10);
    }
    if (!writeRecord(p)) {
        *error = QStringLiteral("cannot write the pair record in %1").arg(folder_);
        remove(p);
        return false;
    }
    return true;
}

} // namespace kmx
