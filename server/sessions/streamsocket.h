#pragma once
// A connected TCP socket on its own descriptor, for the relay's hot path: the modem
// connections and the local TCP clients. QTcpSocket asks the kernel how much is waiting
// (ioctl FIONREAD) before every read and copies through a buffer of its own; here the owner
// reads straight into its own buffer until the socket is empty, one read per readiness
// when it fits. A write goes to the kernel at once; only what the kernel does not take
// waits in a queue until the socket is writable again. The signals follow QTcpSocket's:
// a peer's close or a failure is errorOccurred and then disconnected, each once, from the
// event loop (never from inside read or write); abort() closes at once and says
// disconnected. On the daemon's epoll event dispatcher the descriptor is watched directly
// (no QSocketNotifier, no event in between); on any other, through notifiers. Delete it
// later (deleteLater), never from inside its own signals.
#include <QHostAddress>
#include <QObject>
#include <cstdint>

#include "common/bytes.h"
#include "server/eventloop/epolleventdispatcher.h"

class QSocketNotifier;

namespace kmx
{

class StreamSocket : public QObject, private EpollWatcher
{
    Q_OBJECT
public:
    // Takes over a connected descriptor (made non-blocking here) and closes it in the end.
    explicit StreamSocket(int descriptor, QObject* parent = nullptr);
    ~StreamSocket() override;

    bool isConnected() const { return fd_ >= 0; }
    QHostAddress peerAddress() const { return peer_; }
    quint16 peerPort() const { return peerPort_; }
    quint16 localPort() const { return localPort_; }

    // Reads into buf: the number of bytes read (fewer than size: the socket is empty now),
    // 0 when nothing is waiting, -1 when the peer has closed or the connection failed; the
    // socket says so once the readyRead handler has returned.
    qint64 read(std::uint8_t* buf, std::size_t size);
    // Nothing is written to a socket that is not connected.
    void write(ByteView bytes);
    qint64 bytesToWrite() const { return static_cast<qint64>(queue_.size() - queueFrom_); }

    void setLowDelay();
    void setSendBufferSize(int bytes);
    // Closes the connection now and drops what waits to be written.
    void abort();

signals:
    void readyRead();
    // The peer closed the connection (0) or it failed (the system's error number).
    void errorOccurred(int error);
    void disconnected();

private:
    void descriptorReady(bool readable, bool writable) override;
    void watchWrites(bool on);
    void readable();
    void writable();
    void failLater(int error);
    void finish();
    void closeDescriptor();

    int fd_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    EpollEventDispatcher* epoll_ = nullptr; // watching the descriptor directly, or null
    QHostAddress peer_;
    quint16 peerPort_ = 0;
    quint16 localPort_ = 0;
    Bytes queue_;
    std::size_t queueFrom_ = 0; // bytes of queue_ already written
    int failed_ = -1;           // -1, or what read or write found: 0 closed, else errno
};

} // namespace kmx
