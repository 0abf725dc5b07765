/*
 * Wraps one connected non-blocking descriptor in two QSocketNotifiers: readable() hands arriving
 * bytes to the owner through readyRead, and writable() drains the text queue with send() and then
 * streams the file with sendfile(). A failure or the peer's end goes through closeLater, which
 * stops reading and queues finishIfDone on the event loop. finishIfDone closes the descriptors and
 * emits disconnected only once the queue and the file are out, unless the peer is gone. The flags
 * closing_, shutDown_, peerGone_, readEnded_ and announced_ are shared by every path and decide
 * what each call may still do.
 */
#include "clientsocket.h"

#include "common/socketends.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kmx::updserver
{

ClientSocket::ClientSocket(int descriptor, QObject* parent) : QObject(parent), fd_(descriptor)
{
    // With a negative descriptor no notifiers are made, isOpen() is false and every public call
    // returns at its fd_ check.
    if (fd_ < 0)
        return;
    const SocketEnds ends = adoptConnectedSocket(fd_);
    // The peer address is taken once, at adoption; peerAddress() never asks the socket again.
    peer_ = QHostAddress(reinterpret_cast<const sockaddr*>(&ends.peer));
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &ClientSocket::readable);
    writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    // A writable socket fires its notifier over and over, so it stays off until something waits to
    // be sent.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &ClientSocket::writable);
}

ClientSocket::~ClientSocket()
{
    closeDescriptors();
}

QByteArray ClientSocket::readAll()
{
    // readable() checks this to learn whether the owner took the bytes during its readyRead.
    readCalled_ = true;
    QByteArray out;
    if (fd_ < 0 || peerGone_ || readEnded_)
        return out;
    // Loops until the buffer is full or recv has no more: with 100 KiB waiting, 64 KiB come now
    // and the rest at the next readyRead, as the notifier fires again while data waits.
    out.resize(kReadChunk);
    qsizetype got = 0;
    while (got < out.size()) {
        const ssize_t n = ::recv(fd_, out.data() + got, std::size_t(out.size() - got), 0);
        if (n > 0) {
            got += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of the peer's sending: no more reads, but writing goes on, since finishIfDone waits
        // for the queue and the file.
        if (n == 0) {
            // The peer has sent all it will; what we still send may reach it.
            readEnded_ = true;
            closeLater();
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            peerGone_ = true;
            closeLater();
        }
        break;
    }
    out.truncate(got);
    return out;
}

qint64 ClientSocket::write(const QByteArray& bytes)
{
    // Text is refused while a file is out, so it can never land between file bytes.
    if (fd_ < 0 || closing_ || peerGone_ || file_ >= 0)
        return -1;
    queue_.append(bytes);
    // A direct send is tried only when no earlier bytes wait (notifier off), keeping order; if
    // part stays queued the notifier takes over, and if flush failed closeLater has already run.
    if (!writeNotifier_->isEnabled() && flush() && queueFrom_ < queue_.size())
        writeNotifier_->setEnabled(true);
    return bytes.size();
}

qint64 ClientSocket::bytesToWrite() const
{
    // Example: a 1000-byte queue with 400 sent and a 5000-byte file with 2000 sent gives 600 +
    // 3000 = 3600.
    return qint64(queue_.size() - queueFrom_) + qint64(fileSize_ - fileSent_);
}

void ClientSocket::sendFile(int fileDescriptor, std::uint64_t size)
{
    // The file descriptor is ours either way: it is closed even when refused.
    if (fd_ < 0 || closing_ || peerGone_ || file_ >= 0) {
        ::close(fileDescriptor);
        return;
    }
    file_ = fileDescriptor;
    fileSize_ = size;
    fileSent_ = 0;
    // The file starts in writable(), after the queue has drained.
    writeNotifier_->setEnabled(true);
}

bool ClientSocket::flush()
{
    // queueFrom_ marks what is sent instead of cutting the front of the buffer; the buffer is
    // cleared only once all of it is out.
    while (queueFrom_ < queue_.size()) {
        const ssize_t n = ::send(fd_, queue_.constData() + queueFrom_,
                                 std::size_t(queue_.size() - queueFrom_), MSG_NOSIGNAL);
        if (n > 0) {
            queueFrom_ += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // A zero return or any other error is taken as the connection's failure.
        peerGone_ = true;
        closeLater();
        return false;
    }
    queue_.clear();
    queueFrom_ = 0;
    return true;
}

void ClientSocket::writable()
{
    if (fd_ < 0)
        return;
    // bytesWritten reports how much bytesToWrite fell during this call, text and file together.
    const qint64 before = bytesToWrite();
    if (!flush()) {
        finishIfDone();
        return;
    }
    bool fileDone = false;
    QString fileProblem;
    while (queue_.isEmpty() && file_ >= 0 && fileSent_ < fileSize_) {
        // The offset is passed anew each time from fileSent_, so the file's own position is never
        // relied on.
        off_t offset = off_t(fileSent_);
        const ssize_t n = ::sendfile(fd_, file_, &offset, std::size_t(fileSize_ - fileSent_));
        if (n > 0) {
            fileSent_ += std::uint64_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // Zero with bytes still due: the file is shorter than the size it was sent with.
        if (n == 0) {
            fileProblem = "the file ended early";
        } else {
            // The socket or the file: the socket's failure also shows as its close.
            const int e = errno;
            int soError = 0;
            socklen_t len = sizeof soError;
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len);
            // SO_ERROR, EPIPE or ECONNRESET mean the socket failed; anything else is blamed on the
            // file.
            if (soError != 0 || e == EPIPE || e == ECONNRESET) {
                peerGone_ = true;
                closeLater();
                finishIfDone();
                return;
            }
            fileProblem = QString::fromLocal8Bit(std::strerror(e));
        }
        break;
    }
    // The file is closed both when complete and on a problem; fileSent() is due only in the first
    // case.
    if (file_ >= 0 && (fileSent_ >= fileSize_ || !fileProblem.isEmpty())) {
        ::close(file_);
        file_ = -1;
        fileDone = fileProblem.isEmpty();
        fileSize_ = fileSent_ = 0;
    }
    const bool idle = queue_.isEmpty() && file_ < 0;
    writeNotifier_->setEnabled(!idle);
    // The orderly close's shutdown waits until nothing is left to send.
    if (idle && closing_ && !shutDown_) {
        ::shutdown(fd_, SHUT_WR);
        shutDown_ = true;
    }
    const qint64 written = before - bytesToWrite();
    if (written > 0)
        emit bytesWritten(written);
    // A bytesWritten slot may have called abort(), closing the descriptor; no further signal
    // follows then.
    if (fd_ < 0)
        return;
    if (!fileProblem.isEmpty())
        emit fileFailed(fileProblem);
    else if (fileDone)
        emit fileSent();
    if (idle)
        finishIfDone();
}

void ClientSocket::readable()
{
    if (fd_ < 0)
        return;
    if (!closing_) {
        // Cleared before the signal, so afterwards it tells whether the owner read.
        readCalled_ = false;
        emit readyRead();
        if (fd_ < 0 || readCalled_)
            return;
    }
    // Closing (or the owner left the bytes unread): what still comes is read and dropped,
    // so the notifier does not fire for ever; the peer's close ends the connection.
    for (int round = 0; round < 16 && fd_ >= 0 && !peerGone_ && !readEnded_; ++round)
        if (readAll().size() < kReadChunk)
            break;
}

void ClientSocket::disconnectFromHost()
{
    if (fd_ < 0 || closing_)
        return;
    // Set even when the peer is gone, so write and sendFile refuse from now on.
    closing_ = true;
    if (peerGone_)
        return;
    // With nothing waiting our side is shut now; otherwise writable() shuts it once idle.
    if (queue_.isEmpty() && file_ < 0) {
        ::shutdown(fd_, SHUT_WR);
        shutDown_ = true;
    }
}

void ClientSocket::abort()
{
    // announced_ keeps closeLater from queuing a finishIfDone, so abort() emits nothing.
    announced_ = true;
    closeDescriptors();
}

void ClientSocket::closeLater()
{
    if (readNotifier_)
        readNotifier_->setEnabled(false);
    // disconnected is queued once; a second end or failure only stops reading.
    if (announced_)
        return;
    announced_ = true;
    // Only on a failure does writing stop; after a plain end of the peer's sending the write
    // notifier still delivers what waits.
    if (peerGone_ && writeNotifier_)
        writeNotifier_->setEnabled(false);
    // Queued, so disconnected never comes from inside readAll, write or flush.
    QMetaObject::invokeMethod(
        this, [this] { finishIfDone(); }, Qt::QueuedConnection);
}

void ClientSocket::finishIfDone()
{
    if (fd_ < 0 || !announced_)
        return; // aborted meanwhile, or still open
    // A peer that only ended its sending still gets what waits for it.
    if (!peerGone_ && (queueFrom_ < queue_.size() || file_ >= 0))
        return; // writable() comes back here once it is out
    // The descriptors are closed before the signal, so a slot sees isOpen() false.
    closeDescriptors();
    emit disconnected();
}

void ClientSocket::closeDescriptors()
{
    // The notifiers go before the close, so none watches a descriptor number the system may hand
    // out again.
    delete readNotifier_;
    readNotifier_ = nullptr;
    delete writeNotifier_;
    writeNotifier_ = nullptr;
    if (file_ >= 0)
        ::close(file_);
    file_ = -1;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace kmx::updserver
