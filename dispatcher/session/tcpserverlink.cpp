/*
 * Adapts a QTcpSocket to the ServerLink interface by turning socket signals into Listener calls.
 * wasConnected_ separates a connection that was made from one that never came about. A made
 * connection ends with linkClosed, and a failed attempt ends with linkFailed, so a listener gets
 * exactly one of the two per attempt.
 */
#include "dispatcher/session/tcpserverlink.h"

namespace kmx::disp
{

TcpServerLink::TcpServerLink()
{
    QObject::connect(&socket_, &QTcpSocket::connected, [this] {
        wasConnected_ = true;
        // LowDelayOption turns off Nagle's algorithm, so small commands go out at once.
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (listener_)
            listener_->linkConnected();
    });
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
        const QByteArray bytes = socket_.readAll();
        // An empty read is not passed on; the ByteView points into bytes and is valid only during
        // the linkReceived call.
        if (listener_ && !bytes.isEmpty())
            listener_->linkReceived(
                ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                         static_cast<std::size_t>(bytes.size())));
    });
    QObject::connect(&socket_, &QTcpSocket::disconnected, [this] {
        // A disconnection of a socket that never connected (after a failed attempt or its abort)
        // reports nothing, because linkFailed has already been reported for it.
        if (!wasConnected_)
            return;
        wasConnected_ = false;
        if (listener_)
            listener_->linkClosed();
    });
    QObject::connect(&socket_, &QTcpSocket::errorOccurred, [this](auto e) { onError(e); });
}

void TcpServerLink::onError(QAbstractSocket::SocketError)
{
    // On an established connection the error is followed by the disconnection, which
    // ends the session; only a connection that never came about is reported here.
    if (wasConnected_)
        return;
    const QString reason = socket_.errorString();
    // The error text is taken before abort, which resets the socket's state.
    socket_.abort();
    if (listener_)
        listener_->linkFailed(reason);
}

void TcpServerLink::open(const QString& host, quint16 port)
{
    // Any earlier connection or attempt is dropped first, and the flag is cleared, so its signals
    // cannot report the new attempt as closed.
    socket_.abort();
    wasConnected_ = false;
    socket_.connectToHost(host, port);
}

bool TcpServerLink::isOpen() const
{
    return socket_.state() == QAbstractSocket::ConnectedState;
}

void TcpServerLink::send(const Bytes& bytes)
{
    if (!isOpen())
        return;
    socket_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

void TcpServerLink::close()
{
    socket_.disconnectFromHost();
}

} // namespace kmx::disp
