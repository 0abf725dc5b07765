#pragma once
// The dispatcher's one connection to the server's dispatcher port, as the session sees
// it: open, send, close, and four events. TcpServerLink is the real one; tests put a
// fake in its place to feed reads exactly as they want them cut.
#include <QString>

#include "common/bytes.h"

namespace kmx::disp
{

class ServerLink
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void linkConnected() = 0;
        // The bytes of one read event.
        virtual void linkReceived(ByteView bytes) = 0;
        // An open connection ended (closed by the server or broken).
        virtual void linkClosed() = 0;
        // A connection could not be made; `reason` is the system's text.
        virtual void linkFailed(const QString& reason) = 0;
    };

    virtual ~ServerLink() = default;
    void setListener(Listener* listener) { listener_ = listener; }

    virtual void open(const QString& host, quint16 port) = 0;
    // Connected (not merely connecting).
    virtual bool isOpen() const = 0;
    virtual void send(const Bytes& bytes) = 0;
    virtual void close() = 0;

protected:
    Listener* listener_ = nullptr;
};

} // namespace kmx::disp
