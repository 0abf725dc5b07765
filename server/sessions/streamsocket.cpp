/*
 * Wraps an adopted, connected descriptor as a non-blocking stream, driven by an
 * EpollEventDispatcher or, failing that, by two QSocketNotifiers. Readiness calls readable() or
 * writable(), and readyRead lets the receiver call read() until it returns 0 or -1. End of stream
 * or a failure sets failed_ (0 or errno), and finish() then closes the descriptor and emits
 * errorOccurred and disconnected. Writes go straight to the kernel while the queue is empty; the
 * rest waits in queue_ from queueFrom_ on until the descriptor turns writable.
 */
#include "streamsocket.h"

#include "common/socketends.h"

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kmx
{

StreamSocket::StreamSocket(int descriptor, QObject* parent) : QObject(parent), fd_(descriptor)
{
    if (fd_ < 0)
        return;
    const SocketEnds ends = adoptConnectedSocket(fd_);
    peer_ = QHostAddress(reinterpret_cast<const sockaddr*>(&ends.peer));
    peerPort_ = ends.peerPort;
    localPort_ = ends.localPort;
    epoll_ = qobject_cast<EpollEventDispatcher*>(QAbstractEventDispatcher::instance(thread()));
    // Passing false registers reads only; if the dispatcher refuses, the notifier pair below takes
    // over.
    if (epoll_ && epoll_->watch(fd_, this, false))
        return;
    epoll_ = nullptr;
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &StreamSocket::readable);
    writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &StreamSocket::writable);
}

StreamSocket::~StreamSocket()
{
    closeDescriptor();
}

void StreamSocket::setLowDelay()
{
    const int one = 1;
    if (fd_ >= 0)
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void StreamSocket::setSendBufferSize(int bytes)
{
    if (fd_ >= 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

qint64 StreamSocket::read(std::uint8_t* buf, std::size_t size)
{
    if (fd_ < 0 || failed_ >= 0)
        return -1;
    for (;;) {
        const ssize_t n = ::read(fd_, buf, size);
        if (n > 0)
            return n;
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 means nothing more for now; -1 means the stream ended or failed, which
        // readable() then finishes.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        failed_ = n == 0 ? 0 : errno;
        return -1;
    }
}

void StreamSocket::descriptorReady(bool readable, bool writable)
{
    if (readable)
        this->readable();
    // readable() may already have closed the descriptor through finish(), and then writable() is
    // skipped.
    if (writable && fd_ >= 0)
        this->writable();
}

void StreamSocket::watchWrites(bool on)
{
    if (fd_ < 0)
        return;
    if (epoll_)
        epoll_->watch(fd_, this, on);
    else
        writeNotifier_->setEnabled(on);
}

void StreamSocket::readable()
{
    emit readyRead();
    // Closing happens here, after the receiver's reads have returned, and not inside read()
    // itself.
    if (fd_ >= 0 && failed_ >= 0)
        finish();
}

void StreamSocket::write(ByteView bytes)
{
    if (fd_ < 0 || failed_ >= 0 || bytes.empty())
        return;
    // Sends directly only when nothing is queued, so the bytes keep their order; for example, 100
    // bytes with 60 sent leave the last 40 queued and turn write watching on.
    if (queueFrom_ == queue_.size()) {
        ssize_t n;
        do {
            n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            failLater(errno);
            return;
        }
        if (n > 0)
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        if (bytes.empty())
            return;
        // Everything earlier was sent, so the queue restarts empty before the remainder goes in.
        queue_.clear();
        queueFrom_ = 0;
        watchWrites(true);
    }
    queue_.insert(queue_.end(), bytes.begin(), bytes.end());
}

void StreamSocket::writable()
{
    // A failure recorded by failLater surfaces here, on the first writable event.
    if (failed_ >= 0) {
        finish();
        return;
    }
    while (queueFrom_ < queue_.size()) {
        const ssize_t n = ::send(fd_, queue_.data() + queueFrom_, queue_.size() - queueFrom_,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            queueFrom_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The notifier stays on. What was written leaves the queue before it can grow.
            if (queueFrom_ > queue_.size() / 2) {
                // A 1000-byte queue with 600 sent drops those 600 bytes; with 400 sent it waits,
                // which keeps the copying down.
                queue_.erase(queue_.begin(),
                             queue_.begin() + static_cast<std::ptrdiff_t>(queueFrom_));
                queueFrom_ = 0;
            }
            return;
        }
        failed_ = errno;
        finish();
        return;
    }
    // All bytes were sent, so write watching stays off until write() queues again.
    queue_.clear();
    queueFrom_ = 0;
    watchWrites(false);
}

void StreamSocket::failLater(int error)
{
    // Said from the event loop: a socket that failed is writable at once.
    failed_ = error;
    queue_.clear();
    queueFrom_ = 0;
    watchWrites(true);
}

void StreamSocket::finish()
{
    const int error = failed_;
    closeDescriptor();
    // A receiver of errorOccurred may delete this socket, so disconnected is emitted only if it
    // still exists.
    QPointer<StreamSocket> alive(this);
    emit errorOccurred(error);
    if (alive)
        emit disconnected();
}

void StreamSocket::abort()
{
    // abort() emits disconnected but never errorOccurred, and emits nothing for a descriptor that
    // is already closed.
    if (fd_ < 0)
        return;
    closeDescriptor();
    emit disconnected();
}

void StreamSocket::closeDescriptor()
{
    if (fd_ < 0)
        return;
    // The descriptor leaves the event dispatcher before it is closed and may be reused;
    // the notifiers are deleted later, as one of them may be the caller.
    if (epoll_)
        epoll_->unwatch(fd_);
    for (QSocketNotifier* n : {readNotifier_, writeNotifier_}) {
        if (!n)
            continue;
        n->setEnabled(false);
        n->disconnect(this);
        n->deleteLater();
    }
    readNotifier_ = writeNotifier_ = nullptr;
    ::close(fd_);
    // With fd_ at -1, every later call returns at once and the destructor's close does nothing.
    fd_ = -1;
    queue_.clear();
    queueFrom_ = 0;
}

} // namespace kmx
