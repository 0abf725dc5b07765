#pragma once
// Writing to a connected TCP socket without a pass through the event loop.
#include <QTcpSocket>

#include "common/bytes.h"

namespace kmx
{

// Hands the bytes to the kernel at once when nothing is queued before them, and queues in
// the socket only what the kernel did not take. QTcpSocket::write() always queues and turns
// the write notifier on and off again: two epoll_ctl calls and one more loop pass for every
// packet. An error is left for the socket to find on its own next write, as before, so no
// signal is emitted from inside the caller.
void writeThrough(QTcpSocket* socket, ByteView bytes);

} // namespace kmx
