#include "updtestkit.h"

namespace kmx::test
{

Client::Client(quint16 port)
{
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { received_ += socket_.readAll(); });
    QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { closed_ = true; });
    QObject::connect(&socket_, &QTcpSocket::errorOccurred, [this](auto e) {
        if (e == QAbstractSocket::RemoteHostClosedError)
            closed_ = true;
    });
    socket_.connectToHost(QHostAddress::LocalHost, port);
    waitUntil([this] { return connected() || closed_; });
}

void Client::send(const QByteArray& bytes)
{
    socket_.write(bytes);
    socket_.flush();
}

void Client::close()
{
    socket_.disconnectFromHost();
    waitUntil([this] { return socket_.state() == QAbstractSocket::UnconnectedState; });
}

bool Client::waitClosed(int timeoutMs)
{
    return waitUntil([this] { return closed_; }, timeoutMs);
}

bool Client::waitFor(qsizetype bytes, int timeoutMs)
{
    return waitUntil([&] { return received_.size() >= bytes; }, timeoutMs);
}

QByteArray exchange(quint16 port, const QByteArray& request)
{
    Client c(port);
    c.send(request);
    c.waitClosed();
    return c.received();
}

std::string firmwareFile(unsigned hardwareType, std::size_t imageSize)
{
    std::string f(512 + imageSize, '\x5A');
    f.replace(0, 4, "QDFW");
    f[4] = static_cast<char>(hardwareType);
    return f;
}

} // namespace kmx::test
