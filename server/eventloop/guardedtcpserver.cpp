/*
 * A QTcpServer that sheds connections when the process nears its descriptor limit. A connection
 * arriving on a descriptor within kReserve of the limit is closed at once. An accept that fails
 * for lack of descriptors uses a spare descriptor, kept open on /dev/null, to accept and close one
 * pending connection. Each refusal pauses accepting for kPauseMs. A run of refusals is logged once
 * when it starts, and again with its count at the first connection accepted kQuietMs after the
 * last refusal. With takesDescriptors_ set, accepted descriptors queue raw for
 * nextPendingDescriptor().
 */
#include "guardedtcpserver.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kmx
{
namespace
{
// Shared by every server in the process.
int spareFd = -1;

void reserveSpare()
{
    if (spareFd < 0)
        spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Takes one pending connection with the spare descriptor and closes it at once.
void shedOnePending(int listenFd)
{
    // Closing the spare frees one descriptor so that accept4 can succeed; the spare is opened
    // again afterwards.
    if (spareFd >= 0) {
        ::close(spareFd);
        spareFd = -1;
    }
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
    reserveSpare();
}

long descriptorLimit()
{
    rlimit r{};
    // -1, meaning no known limit, turns the check in incomingConnection() off.
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY)
        return -1;
    return static_cast<long>(r.rlim_cur);
}
} // namespace

GuardedTcpServer::GuardedTcpServer(QObject* parent) : QTcpServer(parent)
{
    reserveSpare();
    resume_.setSingleShot(true);
    resume_.setInterval(kPauseMs);
    connect(&resume_, &QTimer::timeout, this, &GuardedTcpServer::resumeTimerTimer);
    connect(this, &QTcpServer::acceptError, this, &GuardedTcpServer::acceptFailed);
}

GuardedTcpServer::~GuardedTcpServer()
{
    // Descriptors queued but never taken are closed with the server.
    for (const int fd : pendingDescriptors_)
        ::close(fd);
}

int GuardedTcpServer::nextPendingDescriptor()
{
    if (pendingDescriptors_.empty())
        return -1;
    const int fd = pendingDescriptors_.front();
    pendingDescriptors_.pop_front();
    return fd;
}

void GuardedTcpServer::setGuardLog(std::string what, Log log)
{
    what_ = std::move(what);
    log_ = std::move(log);
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    // The system hands out the lowest free descriptor: one this high means that fewer
    // than kReserve are left.
    const long limit = descriptorLimit();
    if (limit > 0 && descriptor >= limit - kReserve) {
        ::close(static_cast<int>(descriptor));
        refuse(": нет свободных дескрипторов, подключения сбрасываются");
        return;
    }
    if (takesDescriptors_)
        pendingDescriptors_.push_back(static_cast<int>(descriptor));
    else
        QTcpServer::incomingConnection(descriptor);
    // The end of a run is only noticed when a connection is accepted, so a quiet server logs it
    // late.
    if (episode_ && sinceRefusal_.elapsed() >= kQuietMs) {
        episode_ = false;
        if (log_)
            log_(what_ + ": подключения снова принимаются, сброшено " + std::to_string(refused_));
    }
}

void GuardedTcpServer::acceptFailed(QAbstractSocket::SocketError error)
{
    // QTcpServer has paused itself; it resumes when the pause ends.
    if (error == QAbstractSocket::SocketResourceError) {
        shedOnePending(static_cast<int>(socketDescriptor()));
        refuse(": нет свободных дескрипторов, подключения сбрасываются");
    } else {
        refuse(": ошибка приёма подключения (" + errorString().toStdString() + ")");
    }
}

void GuardedTcpServer::refuse(const std::string& why)
{
    // Only the first refusal of a run logs and restarts the count.
    if (!episode_) {
        refused_ = 0;
        if (log_)
            log_(what_ + why);
    }
    episode_ = true;
    ++refused_;
    sinceRefusal_.start();
    pauseAccepting();
    resume_.start();
}

void GuardedTcpServer::resumeTimerTimer()
{
    resume_.stop();
    // A server closed during the pause stays closed.
    if (isListening())
        resumeAccepting();
}

} // namespace kmx
