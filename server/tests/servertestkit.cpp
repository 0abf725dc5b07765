/*
 * Implements the integration-test helpers: a timed pause of the event loop, a service started in a
 * temporary home with a generated settings file, a raw non-blocking loopback socket, and a
 * simulated modem that identifies itself once connected. The service and the sockets share one
 * thread, so every wait here runs the Qt event loop; a blocking call would keep the service from
 * reading and the test would hang.
 */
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

void spin(int ms)
{
    QEventLoop loop;
    // The loop is the timer's context object, so the timeout quits only this loop.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

ServiceUnderTest::ServiceUnderTest(const std::string& extraIni)
{
    ensureApp();
    modemPort = freePort();
    dispatcherPort = freePort();
    // The file is written before the service is built and started, so the two free ports and any
    // extra text are in place when it reads them. extraIni follows the Config keys, so text
    // without its own header adds keys to Config.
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
        // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.constData() + done,
                                 static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Returns false if the 10-second deadline passed before every byte went out.
    return done == bytes.size();
}

QByteArray StalledPeer::readNow()
{
    QByteArray out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // The loop stops at the first read that returns nothing: no data waiting, the connection
        // closed, or an error. The caller cannot tell these three apart.
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

bool StalledPeer::closedByPeer()
{
    char b;
    // MSG_PEEK leaves any waiting byte unread. A return of 0 means an orderly close, and an error
    // other than would-block means a reset. Waiting data and would-block both give false.
    const ssize_t n = ::recv(fd_, &b, 1, MSG_PEEK);
    if (n == 0)
        return true;
    return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
}

std::unique_ptr<FieldModem> connectModem(const ServiceUnderTest& s, const IdentifyRecord& r)
{
    auto m = std::make_unique<FieldModem>(r);
    // The handler is connected before connectTo so the signal cannot be missed. The modem is the
    // context object, and the modem identifies itself again on every later reconnect.
    QObject::connect(m.get(), &FieldModem::connected, m.get(),
                     [p = m.get()] { p->sendIdentify(); });
    m->connectTo("127.0.0.1", s.modemPort);
    return m;
}

} // namespace kmx::test
