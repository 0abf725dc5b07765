#pragma once
// The server's dispatcher listener and its connections. Messages are found in each read
// on its own and handled in order; one dispatcher at a time may be logged in, and while
// it is, new connections are closed at once.
//
// Bounds, since the port may be reached by anyone: at most kMaxWaitingConnections
// connections that have not logged in, each closed kLoginTimeoutTicks seconds after its
// accept, or kRetryTicks seconds after the answer to its last log-in attempt (an operator
// correcting a mistyped password keeps the connection); the logged-in one has TCP
// keep-alive and is closed after kIdleTicks seconds without a message (the console asks
// for the modems' state every 3 s, but only when its list has modems: after a count of 0
// it asks nothing and stays). A failed log-in past the free ones is answered late
// (LoginThrottle); the reads behind it wait with it. A correct one is answered at once.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <deque>
#include <optional>

#include "server/dispatcher/dispatcher_backend.h"
#include "server/dispatcher/dispatcher_commands.h"
#include "server/dispatcher/dispatcher_session.h"
#include "server/dispatcher/login_throttle.h"
#include "server/eventloop/guardedtcpserver.h"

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
    static constexpr int kMaxWaitingConnections = 4;
    static constexpr int kLoginTimeoutTicks = 10;
    static constexpr int kRetryTicks = 60;
    static constexpr int kIdleTicks = 60;
    // Reads held back behind a log-in attempt that must wait; past this they are dropped.
    static constexpr qsizetype kMaxHeldBytes = 4096;

    explicit DispatcherHandler(DispatcherBackend& backend, QObject* parent = nullptr);
    ~DispatcherHandler() override;

    // Start step: closes the listener if it is active (dropping its connections), then
    // listens on `port` and logs whether it opened. Fails, saying why, when it cannot listen.
    Expected<void> openListener(quint16 port, const QHostAddress& address = QHostAddress::Any);
    // Stop: closes the listener and every dispatcher connection; the session ends.
    void closeListener();
    // Start step: the logged-in dispatcher, if any, is forgotten.
    void endSession()
    {
        session_.end();
        commands_.resetNotices();
    }

    bool isListening() const { return DispetcherPort.isListening(); }
    quint16 port() const { return DispetcherPort.serverPort(); }
    QTcpServer& listener() { return DispetcherPort; }
    const DispatcherSession& session() const { return session_; }
    int connectionCount() const { return static_cast<int>(peers_.size()); }
    void setMaxUnsentBytes(qint64 bytes) { maxUnsentBytes_ = bytes; }
    // The log-in throttle's clock (monotonic milliseconds), for tests.
    void setLoginClock(LoginThrottle::Clock clock) { throttle_.setClock(std::move(clock)); }
    // Connections whose answer to a failed log-in is being held back.
    int heldAnswers() const;
    // Tests stop the one-second timer and call SessionTimerTimer themselves.
    QTimer& sessionTimer() { return SessionTimer; }

    void DispetcherPortAccept();
    void DispetcherPortClientRead(QTcpSocket* client);
    void DispetcherPortClientDisconnect(QTcpSocket* client);
    // Once a second: held log-in attempts whose wait is over are answered, and the
    // connections past their time limits are closed.
    void SessionTimerTimer();

private:
    struct Connection {
        DispatcherPeer peer;
        int ticks = 0;          // seconds since the accept or the last log-in answer
        bool attempted = false; // a log-in attempt was answered
        int silentTicks = 0;    // seconds since the last read
        bool polls = true;      // the last modem count it was given was not 0
        // The answer to a failed log-in, sent at answerAt (throttle clock); the reads
        // behind it are held until then.
        std::optional<Bytes> heldAnswer;
        std::int64_t answerAt = 0;
        std::deque<QByteArray> held;
        qsizetype heldBytes = 0;
    };
    // Handles the messages of one read. False when it stopped at a failed log-in whose
    // answer must wait: the rest of the read is then held (in front of what is already
    // held).
    bool handleRead(QTcpSocket* client, const QByteArray& data);
    void answeredChain(QTcpSocket* client, const DispatcherPeer& from);
    void hold(QTcpSocket* client, const QByteArray& data, bool inFront);
    void runHeldReads(QTcpSocket* client);
    void loggedIn(QTcpSocket* client);
    int waitingConnections() const;
    void closeWithLine(QTcpSocket* client, const std::string& line);
    void dropConnection(QTcpSocket* client);
    void runRestart();

    DispatcherBackend& backend_;
    GuardedTcpServer DispetcherPort;
    QTimer SessionTimer;
    DispatcherSession session_;
    DispatcherCommands commands_;
    LoginThrottle throttle_;
    QHash<QTcpSocket*, Connection> peers_;
    bool restartPending_ = false;
    // One log line per episode of refused connections; it ends at an accept 5 s after the
    // last refusal.
    bool refusingWaiting_ = false;
    QElapsedTimer sinceRefusal_;
    qint64 maxUnsentBytes_ = kDefaultMaxUnsentBytes;
};

} // namespace kmx
