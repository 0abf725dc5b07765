#pragma once
// NetTransport over a non-blocking QTcpSocket on the caller's thread.
#include <QTcpSocket>

#include "configurator/net/net_transport.h"

namespace kmx::net
{

class QtNetTransport final : public NetTransport
{
public:
    QtNetTransport();
    ~QtNetTransport() override;
    void open(const std::string& host, quint16 port) override;
    void close() override;
    bool isOpen() const override;
    void write(const QByteArray& bytes) override;
    QByteArray read(qint64 max) override;

private:
    QTcpSocket socket_;
};

} // namespace kmx::net
