/*
 * Sends bytes straight to the kernel when the socket has nothing queued, and passes whatever the
 * kernel did not take to QTcpSocket::write.
 */
#include "socketwrite.h"

#include <cerrno>
#include <sys/socket.h>

namespace kmx
{

void writeThrough(QTcpSocket* socket, ByteView bytes)
{
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    std::size_t size = bytes.size();
    const qintptr fd = socket->socketDescriptor();
    // Only with nothing queued, since a direct send would otherwise overtake bytes already waiting
    // in the socket.
    if (size > 0 && fd >= 0 && socket->state() == QAbstractSocket::ConnectedState &&
        socket->bytesToWrite() == 0) {
        ssize_t n;
        do {
            n = ::send(static_cast<int>(fd), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        if (size == 0)
            return;
    }
    socket->write(data, static_cast<qint64>(size));
}

} // namespace kmx
