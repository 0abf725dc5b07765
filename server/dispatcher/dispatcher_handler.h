#pragma once
// The server's dispatcher listener and its connections. Messages are found in each read
// on its own and handled in order; one dispatcher at a time may be logged in, and while
// it is, new connections are closed at once.
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include "server/dispatcher/dispatcher_backend.h"
#include "server/dispatcher/dispatcher_commands.h"
#include "server/dispatcher/dispatcher_session.h"

class QTcpSocket;

namespace kmx
{

class DispatcherHandler : public QObject
{
    Q_OBJECT
public:
    // A connection whose unsent answers pass this many bytes is not reading them and
    // is closed, so that it cannot grow the server's memory.
    static constexpr qint64 kDefaultMaxUnsentBytes = 256 * 1024;

    explicit DispatcherHandler(DispatcherBackend& backend, QObject* parent = nullptr);
    ~DispatcherHandler() override;

    // Start step: closes the listener if it is active (dropping its connections), then
    // listens on `port` and logs whether it opened. Returns whether it listens.
    bool openListener(quint16 port, const QHostAddress& address = QHostAddress::Any);
    // Stop: closes the listener and every dispatcher connection; the session ends.
    void closeListener();
    // Start step: the logged-in dispatcher, if any, is forgotten.
    void endSession() { session_.end(); }

    bool isListening() const { return DispetcherPort.isListening(); }
    quint16 port() const { return DispetcherPort.serverPort(); }
    const DispatcherSession& session() const { return session_; }
    int connectionCount() const { return static_cast<int>(peers_.size()); }
    void setMaxUnsentBytes(qint64 bytes) { maxUnsentBytes_ = bytes; }

    void DispetcherPortAccept();
    void DispetcherPortClientRead(QTcpSocket* client);
    void DispetcherPortClientDisconnect(QTcpSocket* client);

private:
    void dropConnection(QTcpSocket* client);
    void runRestart();

    DispatcherBackend& backend_;
    QTcpServer DispetcherPort;
    DispatcherSession session_;
    DispatcherCommands commands_;
    QHash<QTcpSocket*, DispatcherPeer> peers_;
    bool restartPending_ = false;
    qint64 maxUnsentBytes_ = kDefaultMaxUnsentBytes;
};

} // namespace kmx
