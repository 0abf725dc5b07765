/*
 * Runs a slot's local TCP listener. accept() wraps each pending descriptor in a StreamSocket owned
 * by the port and appends it to clients_, forwarding its readyRead as clientRead and its
 * disconnect to drop(). sendToClients() fans one buffer out to every connected client and cuts off
 * any whose queue would pass kClientBacklogLimit. drop() and close() cut a client's signals to the
 * port before deleting it later, so no lambda runs for a client that has left the list.
 */
#include "localtcpport.h"

#include <algorithm>

namespace kmx
{

LocalTcpPort::LocalTcpPort(int slot, QObject* parent) : QObject(parent), tag_(slot)
{
    setObjectName(QStringLiteral("TCPPORT%1").arg(slot));
    server_.setTakesDescriptors(true);
    connect(&server_, &QTcpServer::newConnection, this, &LocalTcpPort::accept);
}

LocalTcpPort::~LocalTcpPort()
{
    // The clients die with server_, after the list: they must not call back into it.
    for (StreamSocket* c : clients_)
        c->disconnect(this);
}

Expected<void> LocalTcpPort::open(const QHostAddress& address)
{
    // A port already listening is not reopened; listening_ is refreshed from the server either
    // way.
    if (!server_.isListening())
        server_.listen(address, port_);
    listening_ = server_.isListening();
    if (listening_)
        return {};
    return Failure{"TCP port " + std::to_string(port_) + ": " +
                   server_.errorString().toStdString()};
}

void LocalTcpPort::close()
{
    server_.close();
    listening_ = false;
    // The list is emptied first, and each client's signals are cut before abort(), so its
    // disconnected signal cannot reach drop() while the loop runs.
    const std::vector<StreamSocket*> clients = std::move(clients_);
    clients_.clear();
    for (StreamSocket* c : clients) {
        c->disconnect(this);
        c->abort();
        c->deleteLater();
    }
}

int LocalTcpPort::clientCount() const
{
    return static_cast<int>(std::count_if(clients_.begin(), clients_.end(),
                                          [](StreamSocket* c) { return c->isConnected(); }));
}

void LocalTcpPort::drop(StreamSocket* client)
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
    // Takes every pending descriptor in one call; a negative descriptor means none are left.
    for (int fd; (fd = server_.nextPendingDescriptor()) >= 0;) {
        auto* c = new StreamSocket(fd, this);
        c->setLowDelay();
        clients_.push_back(c);
        connect(c, &StreamSocket::readyRead, this, [this, c] { emit clientRead(this, c); });
        connect(c, &StreamSocket::disconnected, this, [this, c] { drop(c); });
    }
}

int LocalTcpPort::sendToClients(ByteView bytes, std::vector<StreamSocket*>& cutOff)
{
    int sent = 0;
    for (std::size_t i = 0; i < clients_.size();) {
        StreamSocket* c = clients_[i];
        if (!c->isConnected()) {
            ++i;
            continue;
        }
        // With the 262144-byte limit, a backlog of 200000 plus a 70000-byte packet (270000) cuts
        // the client off, while 200000 plus 60000 (260000) is still written.
        if (c->bytesToWrite() + static_cast<qint64>(bytes.size()) > kClientBacklogLimit) {
            cutOff.push_back(c);
            drop(c); // takes it off the list: the next client is now at i
            // drop() only deletes later, so the pointer stays valid for abort() and for the
            // caller's cutOff list.
            c->abort();
            continue;
        }
        c->write(bytes);
        ++sent;
        ++i;
    }
    return sent;
}

} // namespace kmx
