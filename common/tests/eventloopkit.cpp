#include "eventloopkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QSet>
#include <QTcpServer>
#include <QTimer>

#include "common/codepage.h"
#include "common/tests/tempdir.h"

namespace kmx::test
{

void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

quint16 freePort()
{
    // Ports are taken from below the kernel's ephemeral range, so that the outgoing connections
    // other tests make meanwhile cannot grab a port between this check and the test's own
    // listen; each process starts at a place of its own, so parallel tests rarely meet.
    static QSet<quint16> given;
    static quint32 next = 10000 + (quint32(QCoreApplication::applicationPid()) * 7919u) % 20000;
    for (int tries = 0; tries < 20000; ++tries) {
        const auto port = quint16(10000 + (next++ - 10000) % 20000);
        if (given.contains(port))
            continue;
        QTcpServer s;
        if (!s.listen(QHostAddress::LocalHost, port))
            continue;
        given.insert(port);
        return port;
    }
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    // A blocking event loop, woken every few milliseconds to look again.
    if (pred())
        return true;
    QEventLoop loop;
    QTimer check, limit;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(5);
    limit.setSingleShot(true);
    limit.start(timeoutMs);
    loop.exec();
    return pred();
}

std::string readLog(const std::string& logFolder)
{
    std::string all;
    QDir dir(QString::fromStdString(logFolder));
    for (const QString& f : dir.entryList({"*.log"}, QDir::Files, QDir::Name))
        all += cp1251ToUtf8(readFile(dir.filePath(f).toStdString()));
    return all;
}

QString binProgram(const char* name)
{
    const QByteArray dir = qgetenv("KMX_BIN_DIR");
    return QString::fromUtf8(dir.isEmpty() ? QByteArray(".") : dir) + "/" + name;
}

} // namespace kmx::test
