#include "qt_net_transport.h"

#include <QSignalBlocker>

namespace kmx::net
{

QtNetTransport::QtNetTransport()
{
    QObject::connect(&socket_, &QTcpSocket::connected, [this] {
        if (handlers_.connected)
            handlers_.connected();
    });
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
        if (handlers_.readable)
            handlers_.readable();
    });
    QObject::connect(&socket_, &QTcpSocket::disconnected, [this] {
        if (handlers_.disconnected)
            handlers_.disconnected();
    });
    QObject::connect(&socket_, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError e) {
        // The peer's orderly close is reported by disconnected.
        if (e != QAbstractSocket::RemoteHostClosedError && handlers_.failed)
            handlers_.failed(static_cast<int>(e), socket_.errorString().toStdString());
    });
}

QtNetTransport::~QtNetTransport()
{
    // The sessions may be gone already: the socket's last signals reach nobody.
    QObject::disconnect(&socket_, nullptr, nullptr, nullptr);
    socket_.abort();
}

void QtNetTransport::open(const std::string& host, quint16 port)
{
    {
        // A connection still closing ends here, without events for the new one's session.
        const QSignalBlocker quiet(socket_);
        socket_.abort();
    }
    socket_.connectToHost(QString::fromStdString(host), port);
}

void QtNetTransport::close()
{
    // What was written still goes out before the connection closes: handed to the system
    // now, so it is sent even when the program ends right after (kmxcfg does).
    if (socket_.state() == QAbstractSocket::ConnectedState) {
        socket_.flush();
        socket_.disconnectFromHost();
    } else
        socket_.abort();
}

bool QtNetTransport::isOpen() const
{
    return socket_.state() != QAbstractSocket::UnconnectedState;
}

void QtNetTransport::write(const QByteArray& bytes)
{
    socket_.write(bytes);
    socket_.flush();
}

QByteArray QtNetTransport::read(qint64 max)
{
    return socket_.read(max);
}

} // namespace kmx::net
