#include "modemconnection.h"

#include "common/peeraddress.h"

namespace kmx
{

ModemConnection::ModemConnection(int descriptor, std::uint32_t handle, QObject* parent)
    : QObject(parent), socket_(new StreamSocket(descriptor, this)), handle_(handle),
      remoteAddress_(peerAddressText(socket_->peerAddress().toString().toStdString()))
{
    socket_->setLowDelay();
    // A modem's link is slow: a large kernel queue would only hide a modem that stopped
    // reading behind megabytes of stale data.
    socket_->setSendBufferSize(kKernelSendBuffer);
}

ModemConnection::SendResult ModemConnection::send(ByteView bytes)
{
    if (!isConnected())
        return SendResult::NotConnected;
    if (!backlog_.admit(socket_->bytesToWrite(), static_cast<qint64>(bytes.size())))
        return SendResult::Dropped;
    socket_->write(bytes);
    return SendResult::Sent;
}

bool ModemConnection::takeOverflowNotice()
{
    return backlog_.takeNotice();
}

} // namespace kmx
