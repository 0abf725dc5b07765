// setupc: virtual COM pairs for the modem server and the dispatcher, with the commands of
// the pair tool they expect (see usage()). Listings and reports go to stdout, errors to
// stderr; status 0 on success, 1 when the work failed, 2 for a usage error.
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/comdir.h"
#include "common/programinfo.h"
#include "kmx_version.h"
#include "pairjoin.h"
#include "pairstore.h"

using kmx::ComPair;
using kmx::PairAccess;
using kmx::PairStore;

namespace
{

// One stream per channel, created on first use and shared by every caller, so output keeps its
// order.
QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

void usage(QTextStream& to)
{
    to << "usage: setupc [options] install PortName=COMN PortName=COMNS\n"
          "       setupc updatefnames | list | update | remove PortName=COMN\n"
          "       setupc --help | --version\n"
          "Virtual COM pairs: two pseudo-terminals joined back to back, reached as the links\n"
          "COMN and COMNS in the pair folder. Bytes written into one port come out of the\n"
          "other while a program holds that other port open; while nobody does, they are\n"
          "dropped, as on a serial line with nothing attached.\n"
          "  install        make the pair; a working pair of these names is left as it is\n"
          "                 (\"already installed\"); a name that belongs to another working\n"
          "                 pair is refused\n"
          "  updatefnames   one line per pair: \"CNCBUSi (COMN <-> COMNS) running, pid P\"\n"
          "  update         start again every pair whose joining process is gone\n"
          "  remove         end the pair that holds the port\n"
          "options:\n"
          "  --group NAME   the pairs' ports belong to group NAME (for instance dialout); a pair\n"
          "                 folder made now is entered by that group (mode 0750)\n"
          "  --mode OCTAL   the ports' mode (default 0660 with a group, else 0600)\n"
          "                 Without --group, a set-group-ID pair folder gives its group, 0660.\n"
          "  --silent       accepted and ignored\n"
          "pair folder: "
       << QString::fromStdString(kmx::comPairFolder())
       << "\n  ($KMX_COMDIR, else /run/kmx-com when it exists, else $XDG_RUNTIME_DIR/kmx-com,\n"
          "  else /tmp/kmx-com-UID)\n";
    to.flush();
}

int usageError(const QString& what)
{
    // Flushes any pending err() text before kmx::usageError writes, so messages keep their order.
    err().flush();
    return kmx::usageError("setupc", what.toStdString());
}

int failure(const QString& what)
{
    err() << "setupc: " << what << "\n";
    err().flush();
    return 1;
}

// "PortName=COM7" -> "COM7"; empty when the argument is not a plain port name.
QString portName(const QString& arg)
{
    const QString prefix = QStringLiteral("PortName=");
    if (!arg.startsWith(prefix, Qt::CaseInsensitive))
        return {};
    const QString name = arg.mid(prefix.size());
    return PairStore::validName(name) ? name : QString();
}

struct Options {
    bool groupGiven = false, modeGiven = false;
    PairAccess access;
};

// Checks the two names, leaves a working pair with the same two ends as it is, and refuses names
// held by another working pair. Otherwise it creates the folder if needed and starts the pair.
int install(const PairStore& store, const QStringList& args, Options o)
{
    if (args.size() != 2)
        return usageError(QStringLiteral("install needs PortName=COMN PortName=COMNS, not '%1'")
                              .arg(args.join(' ')));
    for (const QString& a : args)
        if (portName(a).isEmpty())
            return usageError(QStringLiteral("'%1' is not PortName= and a plain port name").arg(a));
    // Compares the parsed names, so PortName=COM7 and portname=COM7 are caught as the same end.
    if (portName(args[0]) == portName(args[1]))
        return usageError(QStringLiteral("both ends are named %1").arg(portName(args[0])));
    ComPair pair{portName(args[0]), portName(args[1]), 0};

    const auto first = store.find(pair.first), second = store.find(pair.second);
    // Only an exact, running match with the same first and second ends counts as already
    // installed; reversed ends do not.
    if (first && first->first == pair.first && first->second == pair.second &&
        store.alive(*first)) {
        out() << "ComPort pair (" << pair.first << " <-> " << pair.second
              << ") already installed in " << store.folder() << "\n";
        return 0;
    }
    // A pair found but not alive does not block, so a stopped pair of these names is started anew.
    for (const auto& other : {first, second})
        if (other && store.alive(*other))
            return failure(QStringLiteral("%1 and %2 belong to the working pair (%3 <-> %4); "
                                          "remove it first")
                               .arg(pair.first, pair.second, other->first, other->second));

    // Without --group, the folder's group and mode apply. An explicit --mode is still kept.
    if (!o.groupGiven) {
        const PairAccess folderAccess = store.defaultAccess();
        o.access.group = folderAccess.group;
        o.access.groupName = folderAccess.groupName;
        if (!o.modeGiven)
            o.access.mode = folderAccess.mode;
    }
    QString error;
    // The folder is made before the pair is started. If either step fails, error holds the reason.
    if (!store.ensureFolder(o.access, &error) || !store.start(pair, o.access, &error))
        return failure(error);
    out() << "       CNCA PortName=" << pair.first << "\n       CNCB PortName=" << pair.second
          << "\nComPort pair (" << pair.first << " <-> " << pair.second << ") installed in "
          << store.folder() << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The joining process of one pair (started by install and update, never by hand): the
    // two terminals' masters are descriptors 3 and 4; it ends when a link of the pair or
    // the pair folder is removed.
    if (argc == 5 && std::strcmp(argv[1], "--join") == 0) {
        // Moves to / so the joining process keeps no folder busy while it runs.
        [[maybe_unused]] int r = ::chdir("/"); // holds no folder busy
        // Any nonzero result from joinPair becomes status 1.
        return kmx::joinPair(3, 4, {argv[2], argv[3], argv[4]}) == 0 ? 0 : 1;
    }

    QCoreApplication app(argc, argv);
    QStringList args;
    Options o;
    const QStringList all = app.arguments().mid(1);
    for (int i = 0; i < all.size(); ++i) {
        const QString& a = all[i];
        // Accepts both --opt=value and --opt value. The second form consumes the next argument by
        // advancing i.
        const auto value = [&](const QString& option) -> std::optional<QString> {
            if (a.startsWith(option + "="))
                return a.mid(option.size() + 1);
            if (a == option && i + 1 < all.size())
                return all[++i];
            return std::nullopt;
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            usage(out());
            return 0;
        }
        if (a == QLatin1String("--version")) {
            out() << "setupc " << KMX_VERSION_STRING << "\n";
            return 0;
        }
        if (a == QLatin1String("--silent"))
            continue;
        // Any argument starting with --group lands here. A form like --groupx yields no value and
        // is refused as lacking a group name.
        if (a.startsWith(QLatin1String("--group"))) {
            const auto name = value(QStringLiteral("--group"));
            if (!name || name->isEmpty())
                return usageError(QStringLiteral("--group needs a group name"));
            const ::group* g = ::getgrnam(name->toLocal8Bit().constData());
            if (!g)
                return usageError(QStringLiteral("--group: no group named '%1'").arg(*name));
            o.access.group = g->gr_gid;
            o.access.groupName = *name;
            o.groupGiven = true;
            // A group makes the mode 0660 unless --mode is given. Because of this check, --mode
            // wins whichever order the two options appear in.
            if (!o.modeGiven)
                o.access.mode = 0660;
            continue;
        }
        if (a.startsWith(QLatin1String("--mode"))) {
            const auto text = value(QStringLiteral("--mode"));
            bool ok = false;
            // Read as octal: 640 means 0640, while 8, 9 and anything above 777 are refused.
            const uint mode = text ? text->toUInt(&ok, 8) : 0;
            if (!ok || mode > 0777)
                return usageError(QStringLiteral("--mode needs an octal mode up to 0777, not '%1'")
                                      .arg(text.value_or(QString())));
            o.access.mode = static_cast<mode_t>(mode);
            o.modeGiven = true;
            continue;
        }
        // Every other dash argument is refused; anything without a dash is a command or its
        // arguments.
        if (a.startsWith(QLatin1String("-")))
            return usageError(QString::fromStdString(kmx::unknownOption(a.toStdString())));
        args << a;
    }
    if (args.isEmpty())
        return usageError(QStringLiteral("no command given"));

    const QString command = args.takeFirst();
    static const QStringList commands = {"install", "updatefnames", "list", "update", "remove"};
    if (!commands.contains(command))
        return usageError(QStringLiteral("unknown command '%1'").arg(command));
    // The folder is checked before any command touches it; on failure setupc exits 1 with the
    // reason.
    const auto folder = kmx::trustedComPairFolder(kmx::comPairFolder());
    if (!folder)
        return failure(QString::fromStdString(folder.error()));
    PairStore store(QString::fromStdString(folder.value()));

    if (command == QLatin1String("install"))
        return install(store, args, o);
    if (command == QLatin1String("updatefnames") || command == QLatin1String("list")) {
        if (!args.isEmpty())
            return usageError(
                QStringLiteral("%1 takes no arguments, not '%2'").arg(command, args[0]));
        int i = 0;
        // i numbers every listed pair, running or stopped, from 0.
        for (const ComPair& p : store.pairs())
            out() << "CNCBUS" << i++ << " (" << p.first << " <-> " << p.second << ") "
                  << (store.alive(p) ? "running" : "stopped") << ", pid " << p.pid << "\n";
        return 0;
    }
    if (command == QLatin1String("update")) {
        if (!args.isEmpty())
            return usageError(QStringLiteral("update takes no arguments, not '%1'").arg(args[0]));
        // Defaults the same way as install, so restarted pairs get the folder's group and mode
        // unless options say otherwise.
        PairAccess access = o.access;
        if (!o.groupGiven) {
            const PairAccess folderAccess = store.defaultAccess();
            access.group = folderAccess.group;
            access.groupName = folderAccess.groupName;
            if (!o.modeGiven)
                access.mode = folderAccess.mode;
        }
        int failed = 0;
        QString error;
        // Starts each pair whose joining process is gone and leaves running pairs alone. A failure
        // is reported and the loop goes on, but the exit status becomes 1.
        for (ComPair p : store.pairs()) {
            if (store.alive(p))
                continue;
            if (store.start(p, access, &error)) {
                out() << "restarted (" << p.first << " <-> " << p.second << ")\n";
            } else {
                failure(error);
                ++failed;
            }
        }
        return failed ? 1 : 0;
    }
    // remove
    if (args.size() != 1 || portName(args[0]).isEmpty())
        return usageError(
            QStringLiteral("remove needs PortName=COMN, not '%1'").arg(args.join(' ')));
    // Finds the pair by the one name given, whichever end it is.
    const auto pair = store.find(portName(args[0]));
    if (!pair)
        return failure(
            QStringLiteral("no pair with %1 in %2").arg(portName(args[0]), store.folder()));
    QString error;
    if (!store.remove(*pair, &error))
        return failure(error);
    return 0;
}
