#include "pairstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "common/comdir.h"

namespace kmx
{
namespace
{

QString systemReason(int error = errno)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// The recorded process still runs and joins a pair: never signal a process that took its pid.
bool isPairProcess(qint64 pid)
{
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmd.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> args = cmd.readAll().split('\0');
    return (!args.isEmpty() && args[0].contains("socat")) ||
           (args.size() > 1 && args[1] == "--join");
}

// One end of a new pair: the master of a pseudo-terminal, its slave raw and with the asked
// group and mode.
struct NewEnd {
    int master = -1;
    QByteArray slave;
    ~NewEnd()
    {
        if (master >= 0)
            ::close(master);
    }
};

bool makeEnd(const QString& name, const PairAccess& access, NewEnd& end, QString* error)
{
    const auto fail = [&](const QString& what) {
        *error = QStringLiteral("%1: %2: %3").arg(name, what, systemReason());
        return false;
    };
    end.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (end.master < 0)
        return fail(QStringLiteral("cannot open a pseudo-terminal"));
    char slave[PATH_MAX];
    if (::grantpt(end.master) != 0 || ::unlockpt(end.master) != 0 ||
        ::ptsname_r(end.master, slave, sizeof slave) != 0)
        return fail(QStringLiteral("cannot unlock the pseudo-terminal"));
    end.slave = slave;
    const int fd = ::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot open %1").arg(QString::fromLocal8Bit(slave)));
    bool ok = true;
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    if (access.group != static_cast<gid_t>(-1) &&
        ::fchown(fd, static_cast<uid_t>(-1), access.group) != 0)
        ok = fail(QStringLiteral("cannot give %1 to group %2")
                      .arg(QString::fromLocal8Bit(slave), access.groupName));
    else if (::fchmod(fd, access.mode) != 0)
        ok = fail(QStringLiteral("cannot set the mode of %1").arg(QString::fromLocal8Bit(slave)));
    ::close(fd); // from now on the port counts as closed until software opens it
    return ok;
}

// The link COMN to the terminal, put in place at once (a reader never sees it half made).
bool makeLink(const QString& folder, const QString& name, const QByteArray& target, QString* error)
{
    const QByteArray link = encoded(folder + "/" + name);
    const QByteArray temporary = encoded(folder + "/." + name + ".new");
    ::unlink(temporary.constData());
    if (::symlink(target.constData(), temporary.constData()) != 0 ||
        ::rename(temporary.constData(), link.constData()) != 0) {
        const int e = errno;
        ::unlink(temporary.constData());
        *error = QStringLiteral("cannot create %1 in %2: %3").arg(name, folder, systemReason(e));
        return false;
    }
    return true;
}

// Starts "setupc --join FOLDER FIRST SECOND" with the two masters as descriptors 3 and 4, in a
// session of its own (a terminal's Ctrl+C or the end of this program does not reach it) and
// with none of this program's standard channels (a caller reading this program's output to
// its end must not wait for the pair's removal). Returns its pid, or 0 with the reason.
pid_t startJoin(const QString& folder_, const ComPair& p, int masterA, int masterB, QString* error)
{
    const QByteArray self = encoded(QCoreApplication::applicationFilePath());
    const QByteArray folder = encoded(folder_);
    const QByteArray first = p.first.toUtf8(), second = p.second.toUtf8();
    char arg0[] = "setupc", arg1[] = "--join";
    char* const argv[] = {arg0,
                          arg1,
                          const_cast<char*>(folder.constData()),
                          const_cast<char*>(first.constData()),
                          const_cast<char*>(second.constData()),
                          nullptr};
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *error = QStringLiteral("cannot start the pair's process: %1").arg(systemReason());
        return 0;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int out = ::fcntl(report[1], F_DUPFD_CLOEXEC, 10);
        const int a = ::fcntl(masterA, F_DUPFD_CLOEXEC, 10);
        const int b = ::fcntl(masterB, F_DUPFD_CLOEXEC, 10);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::setsid();
        if (out < 0 || a < 0 || b < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 ||
            ::dup2(null, 2) < 0 || ::dup2(a, 3) < 0 || ::dup2(b, 4) < 0) {
            const int e = errno;
            [[maybe_unused]] ssize_t n = ::write(out, &e, sizeof e);
            ::_exit(127);
        }
        // Nothing else of this program goes with it: a descriptor it inherited without
        // close-on-exec (its caller's pipe) would stay open as long as the pair.
        if (::close_range(5, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = 5; fd < 4096; ++fd)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::execv(self.constData(), argv);
        const int e = errno;
        [[maybe_unused]] ssize_t n = ::write(out, &e, sizeof e);
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        *error = QStringLiteral("cannot start the pair's process: %1").arg(systemReason(forkError));
        return 0;
    }
    int childError = 0;
    ssize_t n;
    do
        n = ::read(report[0], &childError, sizeof childError);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n > 0) {
        *error = QStringLiteral("cannot start the pair's process %1: %2")
                     .arg(QString::fromLocal8Bit(self), systemReason(childError));
        return 0;
    }
    return pid;
}

} // namespace

bool PairStore::validName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    return re.match(name).hasMatch();
}

PairAccess PairStore::defaultAccess() const
{
    PairAccess a;
    struct stat st {
    };
    if (::stat(encoded(folder_).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & S_ISGID)) {
        a.group = st.st_gid;
        a.groupName = QString::number(st.st_gid);
        a.mode = 0660;
    }
    return a;
}

bool PairStore::ensureFolder(const PairAccess& access, QString* error) const
{
    if (QFileInfo(folder_).isDir())
        return true;
    // Created 0700 at once: a chmod afterwards would leave a moment in which others may
    // plant links in it. The group comes before the group's right to enter.
    const QString parent = QFileInfo(folder_).absolutePath();
    const QByteArray path = encoded(folder_);
    if (!QDir().mkpath(parent) || (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)) {
        *error =
            QStringLiteral("cannot create the pair folder %1: %2").arg(folder_, systemReason());
        return false;
    }
    if (access.group != static_cast<gid_t>(-1)) {
        if (::chown(path.constData(), static_cast<uid_t>(-1), access.group) != 0 ||
            ::chmod(path.constData(), 0750) != 0) {
            *error = QStringLiteral("cannot open the pair folder %1 to group %2: %3")
                         .arg(folder_, access.groupName, systemReason());
            return false;
        }
    }
    // Someone else may have made it first.
    const auto trusted = trustedComPairFolder(path.toStdString());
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

bool PairStore::writeRecord(const ComPair& p, QString* error) const
{
    QSaveFile f(recordPath(p));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QStringLiteral("%1 %2 %3\n").arg(p.first, p.second).arg(p.pid).toUtf8());
        if (f.commit())
            return true;
    }
    *error =
        QStringLiteral("cannot write the pair record %1: %2").arg(recordPath(p), f.errorString());
    return false;
}

bool PairStore::alive(const ComPair& p) const
{
    if (!isPairProcess(p.pid))
        return false;
    // A link whose terminal is gone does not count.
    return QFileInfo::exists(linkPath(p.first)) && QFileInfo::exists(linkPath(p.second));
}

bool PairStore::remove(const ComPair& p, QString* error) const
{
    if (isPairProcess(p.pid))
        ::kill(static_cast<pid_t>(p.pid), SIGTERM);
    bool ok = true;
    for (const QString& path : {linkPath(p.first), linkPath(p.second), recordPath(p)}) {
        if (::unlink(encoded(path).constData()) != 0 && errno != ENOENT) {
            if (error && ok)
                *error = QStringLiteral("cannot remove %1: %2").arg(path, systemReason());
            ok = false;
        }
    }
    return ok;
}

bool PairStore::start(ComPair& p, const PairAccess& access, QString* error) const
{
    for (const QString& name : {p.first, p.second})
        if (auto old = find(name); old && !remove(*old, error))
            return false;
    NewEnd a, b;
    if (!makeEnd(p.first, access, a, error) || !makeEnd(p.second, access, b, error))
        return false;
    if (!makeLink(folder_, p.first, a.slave, error) ||
        !makeLink(folder_, p.second, b.slave, error)) {
        remove(p);
        return false;
    }
    p.pid = startJoin(folder_, p, a.master, b.master, error);
    if (p.pid == 0) {
        remove(p);
        return false;
    }
    if (!writeRecord(p, error)) {
        remove(p);
        return false;
    }
    return true;
}

} // namespace kmx
