#include "modemconnection.h"

#include <QHostAddress>

#include "common/peeraddress.h"
#include "socketwrite.h"

namespace kmx
{

ModemConnection::ModemConnection(QTcpSocket* socket, std::uint32_t handle, QObject* parent)
    : QObject(parent), socket_(socket), handle_(handle),
      remoteAddress_(peerAddressText(socket->peerAddress().toString().toStdString()))
{
    socket_->setParent(this);
    socket_->setReadBufferSize(kReadBufferSize);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A modem's link is slow: a large kernel queue would only hide a modem that stopped
    // reading behind megabytes of stale data.
    socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kKernelSendBuffer);
}

ModemConnection::SendResult ModemConnection::send(ByteView bytes)
{
    if (!isConnected())
        return SendResult::NotConnected;
    if (!backlog_.admit(socket_->bytesToWrite(), static_cast<qint64>(bytes.size())))
        return SendResult::Dropped;
    writeThrough(socket_, bytes);
    return SendResult::Sent;
}

bool ModemConnection::takeOverflowNotice()
{
    return backlog_.takeNotice();
}

} // namespace kmx
