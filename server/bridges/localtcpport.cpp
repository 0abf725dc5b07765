#include "localtcpport.h"

#include "server/sessions/socketwrite.h"

namespace kmx
{

LocalTcpPort::LocalTcpPort(int slot, QObject* parent) : QObject(parent), tag_(slot)
{
    setObjectName(QStringLiteral("TCPPORT%1").arg(slot));
    connect(&server_, &QTcpServer::newConnection, this, &LocalTcpPort::accept);
}

bool LocalTcpPort::open(const QHostAddress& address)
{
    if (server_.isListening())
        return true;
    return server_.listen(address, port_);
}

void LocalTcpPort::close()
{
    server_.close();
    const auto clients = server_.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket* c : clients) {
        c->disconnect(this);
        c->abort();
        c->deleteLater();
    }
}

int LocalTcpPort::clientCount() const
{
    int n = 0;
    for (QTcpSocket* c : server_.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
        if (c->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

void LocalTcpPort::accept()
{
    while (QTcpSocket* c = server_.nextPendingConnection()) {
        // nextPendingConnection() makes the server the client's parent.
        c->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // What one read takes into memory at most; the kernel holds the rest.
        c->setReadBufferSize(kClientReadBuffer);
        connect(c, &QTcpSocket::readyRead, this, [this, c] { emit clientRead(this, c); });
        connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
        if (c->bytesAvailable() > 0)
            emit clientRead(this, c);
    }
}

int LocalTcpPort::sendToClients(ByteView bytes, const std::function<void(QTcpSocket*)>& onCutOff)
{
    int sent = 0;
    const auto clients = server_.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket* c : clients) {
        if (c->state() != QAbstractSocket::ConnectedState)
            continue;
        if (c->bytesToWrite() + static_cast<qint64>(bytes.size()) > kClientBacklogLimit) {
            if (onCutOff)
                onCutOff(c);
            c->disconnect(this);
            c->abort();
            c->deleteLater();
            continue;
        }
        writeThrough(c, bytes);
        ++sent;
    }
    return sent;
}

} // namespace kmx
