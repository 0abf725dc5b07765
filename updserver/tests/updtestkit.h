#pragma once
// What the update server's integration tests share: a plain client that records
// everything it receives, and a firmware file maker.
#include <QByteArray>
#include <QTcpSocket>
#include <string>

#include "common/releasesignature.h"

#include "common/tests/eventloopkit.h"

namespace kmx::test
{

class Client
{
public:
    // source: the address the client connects from (127.0.0.x are all this machine).
    explicit Client(quint16 port, const QHostAddress& source = QHostAddress::LocalHost);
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

// A firmware file: the magic, a hardware type and a 512-byte header (announcing the image
// size), then image bytes.
std::string firmwareFile(unsigned hardwareType, std::size_t imageSize = 16);

// Writes FOLDER/NAME and, signed with keys over that name, FOLDER/NAME.sig.
void publishSigned(const std::string& folder, const std::string& name, const std::string& bytes,
                   const release::KeyPair& keys);

// A connection from source that sends nothing and reads nothing; closed by the destructor.
class StalledPeer
{
public:
    StalledPeer(quint16 port, const char* source);
    ~StalledPeer();
    StalledPeer(const StalledPeer&) = delete;
    StalledPeer& operator=(const StalledPeer&) = delete;

private:
    int fd_ = -1;
};

} // namespace kmx::test
