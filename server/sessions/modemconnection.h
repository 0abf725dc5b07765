#pragma once
// One field modem's TCP connection: its handle (the key by which events find the slot),
// its remote address, the buffer its reads go to, the packet reader of its byte stream,
// and a bounded send queue.
#include <QObject>
#include <array>
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/repeatedline.h"
#include "server/packet/modempacketreader.h"
#include "server/sessions/backlogguard.h"
#include "server/sessions/imeichangelimit.h"
#include "server/sessions/streamsocket.h"

namespace kmx
{

class ModemConnection : public QObject
{
    Q_OBJECT
public:
    // Bytes queued towards one modem that has stopped reading; past this, packets for it
    // are dropped whole until the queue drains.
    static constexpr qint64 kSendBacklogLimit = 64 * 1024;
    // What one read takes at most; the kernel holds the rest for the next read.
    static constexpr std::size_t kReadSize = 4096;
    static constexpr int kKernelSendBuffer = 64 * 1024;

    // Takes over the connected descriptor.
    ModemConnection(int descriptor, std::uint32_t handle, QObject* parent = nullptr);

    std::uint32_t handle() const { return handle_; }
    // The slot the connection took when it was accepted. It may have lost it since (a
    // duplicate took over): the slot is its own only while it holds its handle.
    int slot() const { return slot_; }
    void setSlot(int slot) { slot_ = slot; }
    const std::string& remoteAddress() const { return remoteAddress_; }
    StreamSocket* socket() const { return socket_; }
    std::array<std::uint8_t, kReadSize>& readBuffer() { return readBuffer_; }
    ModemPacketReader& reader() { return reader_; }
    bool isConnected() const { return socket_->isConnected(); }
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
    StreamSocket* socket_;
    std::uint32_t handle_;
    int slot_ = -1;
    std::string remoteAddress_;
    std::array<std::uint8_t, kReadSize> readBuffer_;
    ModemPacketReader reader_;
    BacklogGuard backlog_{kSendBacklogLimit};
    bool closing_ = false;
    RepeatedLine refusals_;
    ImeiChangeLimit imeiChanges_;
};

} // namespace kmx
