#pragma once
// The remote-configuration port on QTcpServer (ConfServer). Every event comes through the
// main thread's event loop.
#include <QAbstractSocket>
#include <QTcpServer>
#include <map>

#include "remote_listener.h"

class QTcpSocket;

namespace kmx
{

// The system's socket error number for Qt's error (a reset or a close by the peer is
// 10054, the reset the configurator acts upon).
int socketErrorCode(QAbstractSocket::SocketError error);

class QtRemoteListener : public RemoteListener
{
public:
    QtRemoteListener();
    ~QtRemoteListener() override;

    bool listen(std::uint16_t port, std::string* error) override;
    void close() override;
    bool isListening() const override { return server_.isListening(); }
    std::uint16_t port() const override { return server_.serverPort(); }
    Bytes read(int client, std::size_t max) override;
    long write(int client, ByteView data) override;
    void drop(int client) override;

private:
    void accept();
    QTcpSocket* socket(int client) const;

    QTcpServer server_;
    std::map<int, QTcpSocket*> clients_;
    int next_ = 1;
};

} // namespace kmx
