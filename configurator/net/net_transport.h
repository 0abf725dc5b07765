#pragma once
// A client connection to the update or configuration server as the sessions see it. The
// real one is QtNetTransport (QTcpSocket); tests may put a fake in its place.
#include <QByteArray>
#include <functional>
#include <string>

namespace kmx::net
{

class NetTransport
{
public:
    virtual ~NetTransport() = default;

    // Closes a connection that is open and starts a new one; connected or failed follows.
    virtual void open(const std::string& host, quint16 port) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void write(const QByteArray& bytes) = 0;
    // Takes at most max bytes of what has arrived.
    virtual QByteArray read(qint64 max) = 0;

    struct Handlers {
        std::function<void()> connected;
        std::function<void()> readable;
        std::function<void()> disconnected;
        std::function<void(int code, const std::string& text)> failed;
    };
    void setHandlers(Handlers h) { handlers_ = std::move(h); }

protected:
    Handlers handlers_;
};

} // namespace kmx::net
