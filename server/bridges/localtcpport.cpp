#include "localtcpport.h"

#include <algorithm>

#include "server/sessions/socketwrite.h"

namespace kmx
{

LocalTcpPort::LocalTcpPort(int slot, QObject* parent) : QObject(parent), tag_(slot)
{
    setObjectName(QStringLiteral("TCPPORT%1").arg(slot));
    connect(&server_, &QTcpServer::newConnection, this, &LocalTcpPort::accept);
}

LocalTcpPort::~LocalTcpPort()
{
    // The clients die with server_, after the list: they must not call back into it.
    for (QTcpSocket* c : clients_)
        c->disconnect(this);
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
    const std::vector<QTcpSocket*> clients = std::move(clients_);
    clients_.clear();
    for (QTcpSocket* c : clients) {
        c->disconnect(this);
        c->abort();
        c->deleteLater();
    }
}

int LocalTcpPort::clientCount() const
{
    return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](QTcpSocket* c) {
        return c->state() == QAbstractSocket::ConnectedState;
    }));
}

void LocalTcpPort::drop(QTcpSocket* client)
{
    const auto it = std::find(clients_.begin(), clients_.end(), client);
    if (it == clients_.end())
        return;
    clients_.erase(it);
    client->disconnect(this);
    client->deleteLater();
}

void LocalTcpPort::accept()
{
    while (QTcpSocket* c = server_.nextPendingConnection()) {
        // nextPendingConnection() makes the server the client's parent.
        c->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // What one read takes into memory at most; the kernel holds the rest.
        c->setReadBufferSize(kClientReadBuffer);
        clients_.push_back(c);
        connect(c, &QTcpSocket::readyRead, this, [this, c] { emit clientRead(this, c); });
        connect(c, &QTcpSocket::disconnected, this, [this, c] { drop(c); });
        if (c->bytesAvailable() > 0)
            emit clientRead(this, c);
    }
}

int LocalTcpPort::sendToClients(ByteView bytes, const std::function<void(QTcpSocket*)>& onCutOff)
{
    int sent = 0;
    for (std::size_t i = 0; i < clients_.size();) {
        QTcpSocket* c = clients_[i];
        if (c->state() != QAbstractSocket::ConnectedState) {
            ++i;
            continue;
        }
        if (c->bytesToWrite() + static_cast<qint64>(bytes.size()) > kClientBacklogLimit) {
            if (onCutOff)
                onCutOff(c);
            drop(c); // takes it off the list: the next client is now at i
            c->abort();
            continue;
        }
        writeThrough(c, bytes);
        ++sent;
        ++i;
    }
    return sent;
}

} // namespace kmx
