#pragma once
// One client connection of the update server on its own descriptor. A file goes out with
// sendfile(2), straight from the page cache to the socket, never copied through a buffer of
// ours; short texts are written at once and only what the kernel does not take waits in a
// queue. The calls and signals the exchanges use are those of QTcpSocket (readAll, write,
// bytesToWrite, disconnectFromHost, abort; readyRead, bytesWritten, disconnected).
//
// disconnectFromHost closes in order: what waits is sent, our side is shut, and the
// descriptor is closed once the peer has closed too (what it still sends is read and
// dropped), so an answer is never lost to a reset. The owner's deadline ends a peer that
// never closes with abort(). Signals come from the event loop, never from inside a call;
// abort() emits nothing. Delete it later (deleteLater), never from inside its own signals.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <cstdint>

class QSocketNotifier;

namespace kmx::updserver
{

class ClientSocket : public QObject
{
    Q_OBJECT
public:
    // Most a read takes at a time (more waits in the kernel for the next readyRead).
    static constexpr qint64 kReadChunk = 64 * 1024;

    // Takes over a connected descriptor (made non-blocking here) and closes it in the end.
    explicit ClientSocket(int descriptor, QObject* parent = nullptr);
    ~ClientSocket() override;

    QHostAddress peerAddress() const { return peer_; }
    bool isOpen() const { return fd_ >= 0; }

    // What has arrived, at most kReadChunk bytes; empty when nothing waits.
    QByteArray readAll();
    // Sent now as far as the kernel takes it; the rest waits. Nothing once closing.
    qint64 write(const QByteArray& bytes);
    // Queued text and the part of the file not yet sent.
    qint64 bytesToWrite() const;
    // Sends `size` bytes of fileDescriptor (taken over, read from its start) after what is
    // queued; fileSent() once all are out, fileFailed() when the file ends early or fails.
    void sendFile(int fileDescriptor, std::uint64_t size);
    void disconnectFromHost();
    void abort();

signals:
    void readyRead();
    void bytesWritten(qint64 bytes);
    void fileSent();
    void fileFailed(const QString& reason);
    // The peer closed, the connection failed, or an orderly close is complete.
    void disconnected();

private:
    void readable();
    void writable();
    // Writes what waits; false when the connection failed.
    bool flush();
    // The peer's side ended or failed: closes once nothing waits to be sent (at once on a
    // failure), from the event loop, and says disconnected.
    void closeLater();
    void finishIfDone();
    void closeDescriptors();

    int fd_ = -1;
    QHostAddress peer_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QByteArray queue_;
    qsizetype queueFrom_ = 0;
    int file_ = -1;
    std::uint64_t fileSize_ = 0, fileSent_ = 0;
    bool closing_ = false;    // disconnectFromHost called
    bool shutDown_ = false;   // our side is shut; waiting for the peer's close
    bool peerGone_ = false;   // the connection failed: nothing more can be sent
    bool readEnded_ = false;  // the peer sent its end: nothing more comes
    bool announced_ = false;  // disconnected() queued
    bool readCalled_ = false; // the owner read during its readyRead
};

} // namespace kmx::updserver
