/*
 * Helpers for the update server's integration tests, all run from the Qt event loop. Client wraps
 * a QTcpSocket whose signal handlers append every received byte and record when the peer has
 * closed; its waiting methods spin the loop through waitUntil until a condition holds. exchange
 * runs one request-to-close round trip on a fresh Client. firmwareFile builds a header-plus-image
 * byte string, publishSigned writes a file beside its signature, and StalledPeer opens a raw
 * non-blocking socket that never reads or writes.
 */
#include "updtestkit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/tests/tempdir.h"

namespace kmx::test
{

Client::Client(quint16 port, const QHostAddress& source)
{
    // Binding before connectToHost fixes the source address, so a test can appear as several
    // different sources to the server's per-address limit.
    socket_.bind(source);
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
    // The lambda captures by reference because bytes is a parameter; the condition is rechecked as
    // readyRead grows received_.
    return waitUntil([&] { return received_.size() >= bytes; }, timeoutMs);
}

QByteArray exchange(quint16 port, const QByteArray& request)
{
    Client c(port);
    c.send(request);
    // The result of waitClosed is not looked at, so a timeout still returns whatever arrived up to
    // then.
    c.waitClosed();
    return c.received();
}

std::string firmwareFile(unsigned hardwareType, std::size_t imageSize)
{
    // Example: imageSize 16 gives 528 bytes, and bytes 8 to 11 become 0x10, 0, 0, 0; byte 4 keeps
    // only the low 8 bits of hardwareType.
    std::string f(512 + imageSize, '\x5A');
    f.replace(0, 4, "QDFW");
    f[4] = static_cast<char>(hardwareType);
    for (int i = 0; i < 4; ++i) // the image size, 32-bit little-endian at byte 8
        f[std::size_t(8 + i)] = static_cast<char>((imageSize >> (8 * i)) & 0xFF);
    return f;
}

void publishSigned(const std::string& folder, const std::string& name, const std::string& bytes,
                   const release::KeyPair& keys)
{
    writeFile(folder + "/" + name, bytes);
    writeFile(folder + "/" + name + ".sig",
              release::signPublishedFile(name, asBytes(bytes), keys).value());
}

StalledPeer::StalledPeer(quint16 port, const char* source)
{
    // Non-blocking, so connect returns at once without waiting for the handshake; the zeroed
    // address leaves port 0 at bind, which lets the system pick the local port.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &a.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

StalledPeer::~StalledPeer()
{
    ::close(fd_);
}

} // namespace kmx::test
