// setupc: virtual COM pairs for the modem server and the dispatcher, with the commands of
// the pair tool they expect:
//   setupc [--silent] install PortName=COMN PortName=COMNS   create (or recreate) a pair
//   setupc updatefnames        one line per pair: "CNCBUSi (COMN <-> COMNS) ..."
//   setupc update              restart every pair whose joining process is gone
//   setupc remove PortName=COMN                              remove a pair
// The pairs live in the pair folder: $KMX_COMDIR, else $XDG_RUNTIME_DIR/kmx-com, else
// /tmp/kmx-com-<uid>.
#include <QCoreApplication>
#include <QTextStream>

#include "common/comdir.h"
#include "pairstore.h"

using kmx::ComPair;
using kmx::PairStore;

namespace
{

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

int usage()
{
    out() << "usage: setupc [--silent] install PortName=COMN PortName=COMNS\n"
             "       setupc updatefnames | update | remove PortName=COMN\n"
             "pair folder: "
          << QString::fromStdString(kmx::comPairFolder()) << "\n";
    out().flush();
    return 2;
}

QString portName(const QString& arg)
{
    const QString prefix = QStringLiteral("PortName=");
    if (!arg.startsWith(prefix, Qt::CaseInsensitive))
        return {};
    const QString name = arg.mid(prefix.size());
    return PairStore::validName(name) ? name : QString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    args.removeAll(QStringLiteral("--silent"));
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        usage();
        return 0;
    }
    if (args.isEmpty())
        return usage();
    const auto folder = kmx::trustedComPairFolder(kmx::comPairFolder());
    if (!folder) {
        out() << "setupc: " << QString::fromStdString(folder.error()) << "\n";
        return 1;
    }
    PairStore store(QString::fromStdString(folder.value()));
    QString error;
    const QString command = args.takeFirst();

    if (command == QLatin1String("install")) {
        if (args.size() != 2 || portName(args[0]).isEmpty() || portName(args[1]).isEmpty() ||
            portName(args[0]) == portName(args[1]))
            return usage();
        ComPair pair{portName(args[0]), portName(args[1]), 0};
        if (!store.ensureFolder(&error) || !store.start(pair, &error)) {
            out() << "setupc: " << error << "\n";
            return 1;
        }
        out() << "       CNCA PortName=" << pair.first << "\n       CNCB PortName=" << pair.second
              << "\nComPort pair (" << pair.first << " <-> " << pair.second << ") installed in "
              << store.folder() << "\n";
        return 0;
    }
    if (command == QLatin1String("updatefnames") || command == QLatin1String("list")) {
        int i = 0;
        for (const ComPair& p : store.pairs())
            out() << "CNCBUS" << i++ << " (" << p.first << " <-> " << p.second << ") "
                  << (store.alive(p) ? "running" : "stopped") << ", socat pid " << p.pid << "\n";
        return 0;
    }
    if (command == QLatin1String("update")) {
        int failed = 0;
        for (ComPair p : store.pairs()) {
            if (store.alive(p))
                continue;
            if (store.start(p, &error)) {
                out() << "restarted (" << p.first << " <-> " << p.second << ")\n";
            } else {
                out() << "setupc: " << error << "\n";
                ++failed;
            }
        }
        return failed ? 1 : 0;
    }
    if (command == QLatin1String("remove")) {
        if (args.size() != 1 || portName(args[0]).isEmpty())
            return usage();
        auto pair = store.find(portName(args[0]));
        if (!pair) {
            out() << "setupc: no pair with " << portName(args[0]) << "\n";
            return 1;
        }
        store.remove(*pair);
        return 0;
    }
    return usage();
}
