#include "dispatcher_handler.h"

#include <QTcpSocket>

#include "common/dispatcher_scanner.h"
#include "common/peeraddress.h"

namespace kmx
{

DispatcherHandler::DispatcherHandler(DispatcherBackend& backend, QObject* parent)
    : QObject(parent), backend_(backend), commands_(backend, session_)
{
    connect(&DispetcherPort, &QTcpServer::newConnection, this,
            &DispatcherHandler::DispetcherPortAccept);
}

DispatcherHandler::~DispatcherHandler()
{
    const auto clients = peers_.keys();
    for (QTcpSocket* client : clients) {
        client->disconnect(this);
        client->abort();
        delete client;
    }
}

bool DispatcherHandler::openListener(quint16 port, const QHostAddress& address)
{
    if (DispetcherPort.isListening())
        closeListener();
    if (DispetcherPort.listen(address, port)) {
        backend_.WriteLog("Открыт порт диспетчера " + std::to_string(DispetcherPort.serverPort()));
        return true;
    }
    backend_.WriteLog("Ошибка открытия порта диспетчера");
    return false;
}

void DispatcherHandler::closeListener()
{
    DispetcherPort.close();
    const auto clients = peers_.keys();
    for (QTcpSocket* client : clients)
        dropConnection(client);
    session_.end();
}

void DispatcherHandler::DispetcherPortAccept()
{
    while (QTcpSocket* client = DispetcherPort.nextPendingConnection()) {
        client->setParent(this);
        if (session_.loggedIn()) {
            // One dispatcher at a time: refused without an answer or a log line.
            client->abort();
            client->deleteLater();
            continue;
        }
        peers_.insert(client, {peerAddressText(client->peerAddress().toString().toStdString()),
                               client->peerPort()});
        connect(client, &QTcpSocket::readyRead, this,
                [this, client] { DispetcherPortClientRead(client); });
        connect(client, &QTcpSocket::disconnected, this,
                [this, client] { DispetcherPortClientDisconnect(client); });
        connect(client, &QTcpSocket::errorOccurred, this,
                [this, client](QAbstractSocket::SocketError) {
                    DispetcherPortClientDisconnect(client);
                });
    }
}

void DispatcherHandler::DispetcherPortClientRead(QTcpSocket* client)
{
    auto peer = peers_.constFind(client);
    if (peer == peers_.constEnd())
        return;
    const QByteArray data = client->readAll();
    if (restartPending_)
        return; // the service is about to restart and drop this connection
    const DispatcherPeer from = *peer;
    ByteView bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                   static_cast<std::size_t>(data.size()));
    for (const auto& message : scanDispatcherMessages(bytes, DispatcherSide::Dispatcher)) {
        DispatcherReply reply = commands_.handle(message, from);
        if (!reply.answer.empty()) {
            client->write(reinterpret_cast<const char*>(reply.answer.data()),
                          static_cast<qint64>(reply.answer.size()));
        }
        if (reply.afterAnswer) {
            client->flush();
            reply.afterAnswer();
        }
        if (reply.restartService) {
            client->flush();
            restartPending_ = true;
            QMetaObject::invokeMethod(this, &DispatcherHandler::runRestart, Qt::QueuedConnection);
            return;
        }
    }
    if (client->bytesToWrite() > maxUnsentBytes_) {
        backend_.WriteLog("Диспетчер не принимает ответы, соединение закрыто. Адрес: " +
                          from.address);
        DispetcherPortClientDisconnect(client);
    }
}

void DispatcherHandler::DispetcherPortClientDisconnect(QTcpSocket* client)
{
    auto peer = peers_.find(client);
    if (peer == peers_.end())
        return;
    if (session_.isLoggedInConnection(*peer))
        session_.end();
    peers_.erase(peer);
    client->disconnect(this);
    client->abort();
    client->deleteLater();
}

void DispatcherHandler::dropConnection(QTcpSocket* client)
{
    peers_.remove(client);
    client->disconnect(this);
    // The last answer (SetServerParams) was flushed before; a peer that left answers
    // unread loses them.
    client->flush();
    if (client->bytesToWrite() > 0)
        client->abort();
    else
        client->disconnectFromHost();
    if (client->state() == QAbstractSocket::UnconnectedState)
        client->deleteLater();
    else
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
}

void DispatcherHandler::runRestart()
{
    backend_.restartService();
    restartPending_ = false;
}

} // namespace kmx
