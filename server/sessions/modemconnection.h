#pragma once
// One field modem's TCP connection: its handle (the key by which events find the slot),
// its remote address, the packet reader of its byte stream, and a bounded send queue.
#include <QObject>
#include <QTcpSocket>
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/repeatedline.h"
#include "server/packet/modempacketreader.h"
#include "server/sessions/backlogguard.h"
#include "server/sessions/imeichangelimit.h"

namespace kmx
{

class ModemConnection : public QObject
{
    Q_OBJECT
public:
    // Bytes queued towards one modem that has stopped reading; past this, packets for it
    // are dropped whole until the queue drains.
    static constexpr qint64 kSendBacklogLimit = 64 * 1024;
    // What one read takes into memory at most; the kernel holds the rest.
    static constexpr qint64 kReadBufferSize = 16 * 1024;
    static constexpr int kKernelSendBuffer = 64 * 1024;

    ModemConnection(QTcpSocket* socket, std::uint32_t handle, QObject* parent = nullptr);

    std::uint32_t handle() const { return handle_; }
    const std::string& remoteAddress() const { return remoteAddress_; }
    QTcpSocket* socket() const { return socket_; }
    ModemPacketReader& reader() { return reader_; }
    bool isConnected() const { return socket_->state() == QAbstractSocket::ConnectedState; }
    // Set once the service has begun to end this connection.
    bool isClosing() const { return closing_; }
    void setClosing() { closing_ = true; }

    enum class SendResult { Sent, NotConnected, Dropped };
    SendResult send(ByteView bytes);
    // True once per overflow episode: the caller logs the first dropped packet only.
    bool takeOverflowNotice();

    // Refusals of what this connection sends, logged once per run with a count.
    RepeatedLine& refusals() { return refusals_; }
    ImeiChangeLimit& imeiChanges() { return imeiChanges_; }

private:
    QTcpSocket* socket_;
    std::uint32_t handle_;
    std::string remoteAddress_;
    ModemPacketReader reader_;
    BacklogGuard backlog_{kSendBacklogLimit};
    bool closing_ = false;
    RepeatedLine refusals_;
    ImeiChangeLimit imeiChanges_;
};

} // namespace kmx
