#pragma once
// What the update server's integration tests share: a plain client that records
// everything it receives, and a firmware file maker.
#include <QByteArray>
#include <QTcpSocket>
#include <string>

#include "common/tests/eventloopkit.h"

namespace kmx::test
{

class Client
{
public:
    explicit Client(quint16 port);
    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray& bytes);
    // Waits until the server has closed the connection.
    bool waitClosed(int timeoutMs = 20000);
    bool waitFor(qsizetype bytes, int timeoutMs = 20000);
    // Closes its side in order (the server still gets what was sent).
    void close();
    const QByteArray& received() const { return received_; }
    bool closed() const { return closed_; }

private:
    QTcpSocket socket_;
    QByteArray received_;
    bool closed_ = false;
};

// One whole exchange: connect, send, read until the server closes.
QByteArray exchange(quint16 port, const QByteArray& request);

// A firmware file: the magic, a hardware type and a 512-byte header, then image bytes.
std::string firmwareFile(unsigned hardwareType, std::size_t imageSize = 16);

} // namespace kmx::test
