/*
 * Serves the remote-configuration port over QTcpServer and hands out client numbers in place of
 * sockets. accept() numbers each new connection from next_, stores it in clients_ and forwards its
 * readable, error and disconnected signals, tagged with that number, to events(). read(), write()
 * and drop() look the number up and return empty or -1, or do nothing, for a number no longer
 * held. A peer's disconnect removes the entry before the event is reported. drop() removes it
 * silently, because the socket's signals are disconnected first.
 */
#include "qt_remote_listener.h"

#include <QHostAddress>
#include <QTcpSocket>

#include "common/peeraddress.h"

namespace kmx
{

// Each error not listed here maps to the default number.
int socketErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        return 10054; // connection reset (Qt reports a reset and a close alike)
    case QAbstractSocket::ConnectionRefusedError:
        return 10061;
    case QAbstractSocket::SocketAccessError:
        return 10013;
    case QAbstractSocket::SocketResourceError:
        return 10055;
    case QAbstractSocket::SocketTimeoutError:
        return 10060;
    case QAbstractSocket::AddressInUseError:
        return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045;
    default:
        return 10050; // the network failed
    }
}

QtRemoteListener::QtRemoteListener()
{
    QObject::connect(&server_, &QTcpServer::newConnection, [this] { accept(); });
}

QtRemoteListener::~QtRemoteListener()
{
    close();
}

bool QtRemoteListener::listen(std::uint16_t port, std::string* error)
{
    // Listens on every local address for the given port; on failure Qt's error text goes to error
    // when one is given.
    if (server_.listen(QHostAddress::Any, port))
        return true;
    if (error)
        *error = server_.errorString().toStdString();
    return false;
}

void QtRemoteListener::close()
{
    server_.close();
    // drop() erases the entry, so the loop takes the first one until none remain.
    while (!clients_.empty())
        drop(clients_.begin()->first);
}

void QtRemoteListener::accept()
{
    // One newConnection signal may stand for several pending connections, so all of them are
    // taken.
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        // Numbers start at 1 and only grow, so 0 never names a client.
        const int client = next_++;
        clients_[client] = s;
        QObject::connect(s, &QTcpSocket::readyRead, [this, client] {
            if (events().readyRead)
                events().readyRead(client);
        });
        QObject::connect(s, &QTcpSocket::errorOccurred,
                         [this, client](QAbstractSocket::SocketError e) {
                             if (events().error)
                                 events().error(client, socketErrorCode(e));
                         });
        QObject::connect(s, &QTcpSocket::disconnected, [this, client] {
            // The entry may already be gone after a drop. The socket is deleted later because this
            // runs inside its own signal.
            QTcpSocket* gone = socket(client);
            clients_.erase(client);
            if (gone)
                gone->deleteLater();
            if (events().disconnected)
                events().disconnected(client);
        });
        if (events().connected)
            events().connected(client, peerAddressText(s->peerAddress().toString().toStdString()),
                               s->peerPort());
    }
}

QTcpSocket* QtRemoteListener::socket(int client) const
{
    const auto it = clients_.find(client);
    return it == clients_.end() ? nullptr : it->second;
}

Bytes QtRemoteListener::read(int client, std::size_t max)
{
    QTcpSocket* s = socket(client);
    if (!s)
        return {};
    // The buffer is sized to max and then cut to what was read; a read error of -1 leaves it
    // empty.
    Bytes out(max);
    const qint64 n = s->read(reinterpret_cast<char*>(out.data()), static_cast<qint64>(max));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

long QtRemoteListener::write(int client, ByteView data)
{
    QTcpSocket* s = socket(client);
    // An unknown client, or one no longer connected, gets -1 and nothing is written.
    if (!s || s->state() != QAbstractSocket::ConnectedState)
        return -1;
    const qint64 n =
        s->write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
    s->flush(); // on its way now, even when the program ends right after
    return static_cast<long>(n);
}

void QtRemoteListener::drop(int client)
{
    QTcpSocket* s = socket(client);
    clients_.erase(client);
    if (!s)
        return;
    // Signals are cut before abort, so a dropped client produces no disconnected or error event.
    QObject::disconnect(s, nullptr, nullptr, nullptr);
    s->abort();
    s->deleteLater();
}

} // namespace kmx
