#pragma once
// The server link over a non-blocking QTcpSocket on the owner's event loop.
#include <QTcpSocket>

#include "dispatcher/session/serverlink.h"

namespace kmx::disp
{

class TcpServerLink : public ServerLink
{
public:
    TcpServerLink();

    void open(const QString& host, quint16 port) override;
    bool isOpen() const override;
    void send(const Bytes& bytes) override;
    void close() override;

private:
    void onError(QAbstractSocket::SocketError error);

    QTcpSocket socket_;
    bool wasConnected_ = false;
};

} // namespace kmx::disp
