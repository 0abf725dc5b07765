#include "servertestkit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTcpServer>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/codepage.h"

namespace kmx::test
{

void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "server_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

quint16 freePort()
{
    // Not handed out before in this run: two ports asked for in a row must differ.
    static QSet<quint16> given;
    for (;;) {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        if (!given.contains(s.serverPort())) {
            given.insert(s.serverPort());
            return s.serverPort();
        }
    }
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

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::string readLog(const std::string& logFolder)
{
    std::string all;
    QDir dir(QString::fromStdString(logFolder));
    for (const QString& f : dir.entryList({"*.log"}, QDir::Files, QDir::Name))
        all += cp1251ToUtf8(readFile(dir.filePath(f).toStdString()));
    return all;
}

ServiceUnderTest::ServiceUnderTest(const std::string& extraIni)
{
    ensureApp();
    modemPort = freePort();
    dispatcherPort = freePort();
    writeFile(iniPath(), "[Config]\r\nmodemsport=" + std::to_string(modemPort) +
                             "\r\ndispport=" + std::to_string(dispatcherPort) + "\r\n" + extraIni);
    service = std::make_unique<TServerKMX>(QString::fromStdString(home.path()),
                                           QString::fromStdString(comDir.path()));
    service->ServiceStart();
}

std::string ServiceUnderTest::iniPath() const
{
    return home.file(TServerKMX::kSettingsFileName);
}

StalledPeer::StalledPeer(quint16 port, int receiveBuffer)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

StalledPeer::~StalledPeer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool StalledPeer::send(const QByteArray& bytes)
{
    qsizetype done = 0;
    QDeadlineTimer deadline(10000);
    while (done < bytes.size() && !deadline.hasExpired()) {
        const ssize_t n = ::send(fd_, bytes.constData() + done,
                                 static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done == bytes.size();
}

QByteArray StalledPeer::readNow()
{
    QByteArray out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

bool StalledPeer::closedByPeer()
{
    char b;
    const ssize_t n = ::recv(fd_, &b, 1, MSG_PEEK);
    if (n == 0)
        return true;
    return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
}

std::unique_ptr<FieldModem> connectModem(const ServiceUnderTest& s, const IdentifyRecord& r)
{
    auto m = std::make_unique<FieldModem>(r);
    QObject::connect(m.get(), &FieldModem::connected, m.get(),
                     [p = m.get()] { p->sendIdentify(); });
    m->connectTo("127.0.0.1", s.modemPort);
    return m;
}

} // namespace kmx::test
