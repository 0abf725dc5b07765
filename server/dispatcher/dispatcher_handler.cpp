/*
 * Accepts dispatcher connections, splits each read into messages with the scanner and hands them
 * in order to DispatcherCommands, writing each answer back and acting on the reply's log-in and
 * restart flags. Per-connection state lives in peers_, keyed by socket. session_ records the
 * logged-in connection and is shared with commands_. A failed log-in that the throttle delays
 * parks its answer and any later bytes in its Connection; runHeldReads replays them when the wait
 * ends, triggered by a single-shot timer or by the one-second SessionTimer. That timer also
 * applies the log-in and idle limits.
 */
#include "dispatcher_handler.h"

#include <QTcpSocket>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "common/dispatcher_scanner.h"
#include "common/peeraddress.h"
#include "server/eventloop/epolleventdispatcher.h"

namespace kmx
{

// commands_ keeps references to backend and session_, both members that live as long as the
// handler.
DispatcherHandler::DispatcherHandler(DispatcherBackend& backend, QObject* parent)
    : QObject(parent), backend_(backend), commands_(backend, session_)
{
    DispetcherPort.setGuardLog("Порт диспетчера",
                               [this](const std::string& line) { backend_.WriteLog(line); });
    connect(&DispetcherPort, &QTcpServer::newConnection, this,
            &DispatcherHandler::DispetcherPortAccept);
    SessionTimer.setObjectName(QStringLiteral("SessionTimer"));
    // Each timeout is one tick, so the tick limits in the header are seconds.
    SessionTimer.setInterval(1000);
    connect(&SessionTimer, &QTimer::timeout, this, &DispatcherHandler::SessionTimerTimer);
    SessionTimer.start();
}

DispatcherHandler::~DispatcherHandler()
{
    const auto clients = peers_.keys();
    for (QTcpSocket* client : clients) {
        // Disconnecting from this before abort keeps the socket's disconnected and error lambdas
        // from calling into a handler that is being destroyed.
        client->disconnect(this);
        client->abort();
        delete client;
    }
}

Expected<void> DispatcherHandler::openListener(quint16 port, const QHostAddress& address)
{
    // Reopening drops the previous listener's connections and ends the session through
    // closeListener.
    if (DispetcherPort.isListening())
        closeListener();
    if (DispetcherPort.listen(address, port)) {
        // serverPort is the port actually bound, which is the one chosen by the system when 0 was
        // asked.
        backend_.WriteLog("Открыт порт диспетчера " + std::to_string(DispetcherPort.serverPort()));
        return {};
    }
    backend_.WriteLog("Ошибка открытия порта диспетчера");
    return Failure{"dispatcher port " + std::to_string(port) + ": " +
                   DispetcherPort.errorString().toStdString()};
}

void DispatcherHandler::closeListener()
{
    DispetcherPort.close();
    // The keys are copied because dropConnection removes entries from peers_ during the loop.
    const auto clients = peers_.keys();
    for (QTcpSocket* client : clients)
        dropConnection(client);
    // dropConnection does not end the session itself, so it is ended here after all drops.
    session_.end();
}

int DispatcherHandler::waitingConnections() const
{
    // Only the logged-in connection is left out, since the session matches at most one peer.
    int n = 0;
    for (const Connection& c : peers_)
        n += session_.isLoggedInConnection(c.peer) ? 0 : 1;
    return n;
}

void DispatcherHandler::DispetcherPortAccept()
{
    // Every pending connection is drained for one newConnection signal.
    while (QTcpSocket* client = DispetcherPort.nextPendingConnection()) {
        client->setParent(this);
        // While someone is logged in, the new connection is never added to peers_; it only gets
        // the SessionBusy status and is closed.
        if (session_.loggedIn()) {
            // One dispatcher at a time: refused without a log line, told why in a status
            // answer of its own (a console of the first design ignores it).
            const Bytes busy = dispatcherStatusAnswer(DispatcherStatus::SessionBusy);
            client->write(reinterpret_cast<const char*>(busy.data()),
                          static_cast<qint64>(busy.size()));
            client->flush();
            client->disconnectFromHost();
            // Deletion waits for disconnected while the socket is still closing, so the busy
            // status is not cut off.
            if (client->state() == QAbstractSocket::UnconnectedState)
                client->deleteLater();
            else
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            continue;
        }
        // Recorded once here; the session, the throttle and the refusal counts all compare against
        // this copy.
        const DispatcherPeer peer{peerAddressText(client->peerAddress().toString().toStdString()),
                                  client->peerPort()};
        // Example: with four connections open that have not logged in, a fifth is aborted; the
        // logged-in connection does not count.
        if (waitingConnections() >= kMaxWaitingConnections) {
            // Each of them holds a descriptor: a flood would leave none for the modems.
            if (!refusingWaiting_)
                backend_.WriteLog(
                    "disp: " + std::to_string(kMaxWaitingConnections) +
                    " подключения без авторизации, новые закрываются. Адрес: " + peer.address);
            // Every refusal restarts the 5 s window, so a steady flood produces a single log line.
            refusingWaiting_ = true;
            sinceRefusal_.start();
            client->abort();
            client->deleteLater();
            continue;
        }
        // Example: refusals at 0 s and 3 s, then an accept at 7 s: 4 s elapsed, so the episode
        // goes on and a refusal at 7.5 s logs nothing.
        if (refusingWaiting_ && sinceRefusal_.elapsed() >= 5000)
            refusingWaiting_ = false;
        Connection c;
        c.peer = peer;
        peers_.insert(client, std::move(c));
        // The lambdas hold the raw socket; every path that frees it first calls disconnect(this).
        connect(client, &QTcpSocket::readyRead, this,
                [this, client] { DispetcherPortClientRead(client); });
        connect(client, &QTcpSocket::disconnected, this,
                [this, client] { DispetcherPortClientDisconnect(client); });
        // Any socket error closes the connection too; the peers_ lookup makes a second call after
        // disconnected do nothing.
        connect(client, &QTcpSocket::errorOccurred, this,
                [this, client](QAbstractSocket::SocketError) {
                    DispetcherPortClientDisconnect(client);
                });
    }
}

void DispatcherHandler::DispetcherPortClientRead(QTcpSocket* client)
{
    auto peer = peers_.find(client);
    if (peer == peers_.end())
        return;
    // The bytes are consumed before the restart check, so data arriving during a pending restart
    // is discarded.
    const QByteArray data = client->readAll();
    if (restartPending_)
        return; // the service is about to restart and drop this connection
    // Every read resets the silence count, including one that is held back.
    peer->silentTicks = 0;
    // Once anything is held, later reads queue behind it so the messages keep their order.
    if (!peer->held.empty() || peer->heldAnswer) {
        hold(client, data, false); // behind the answer to a log-in that waits
        return;
    }
    handleRead(client, data);
}

bool DispatcherHandler::handleRead(QTcpSocket* client, const QByteArray& data)
{
    auto peer = peers_.constFind(client);
    if (peer == peers_.constEnd())
        return true;
    // A copy, so it stays usable after the entry is erased by closeWithLine.
    const DispatcherPeer from = peer->peer;
    ByteView bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                   static_cast<std::size_t>(data.size()));
    // Messages are found within this read only; nothing carries over to the next read.
    for (const auto& message : scanDispatcherMessages(bytes, DispatcherSide::Dispatcher)) {
        DispatcherReply reply = commands_.handle(message, from);
        if (reply.login) {
            Connection& c = peers_[client];
            // attempted switches the limit from kLoginTimeoutTicks to kRetryTicks, and ticks
            // restart from this answer.
            c.attempted = true;
            c.ticks = 0;
            const std::int64_t wait = *reply.login == DispatcherStatus::LoginAccepted
                                          ? 0
                                          : throttle_.failed(from.address);
            if (wait > 0) {
                // The answer and the rest of the read (the scan goes on at the next byte)
                // wait together, in order; the one-second timer looks too.
                c.heldAnswer = std::move(reply.answer);
                c.answerAt = throttle_.now() + wait;
                // The remainder begins after the byte at message.offset. Example: offset 20 in a
                // 50-byte read holds bytes 21 to 49, ahead of any reads already held.
                hold(client, data.mid(static_cast<qsizetype>(message.offset) + 1), true);
                // With client as context, the timer is dropped if the socket is deleted first.
                // runHeldReads checks answerAt again, and SessionTimer retries it.
                QTimer::singleShot(std::chrono::milliseconds(wait), client,
                                   [this, client] { runHeldReads(client); });
                return false;
            }
        }
        if (!reply.answer.empty()) {
            client->write(reinterpret_cast<const char*>(reply.answer.data()),
                          static_cast<qint64>(reply.answer.size()));
        }
        // Bytes 12 and 13 of the answer are read as a little-endian count. Zero means the console
        // will not poll, so the idle limit is skipped; an answer shorter than 14 bytes leaves
        // polls unchanged.
        if (message.header.command == static_cast<std::uint8_t>(DispatcherCommand::GetModemCount) &&
            reply.answer.size() >= 14)
            peers_[client].polls = getLe16(reply.answer.data() + 12) != 0;
        // The throttle is cleared and keep-alive set only after the accepted answer was written.
        if (reply.login == DispatcherStatus::LoginAccepted) {
            throttle_.succeeded(from.address);
            loggedIn(client);
        }
        // The rest of this read is dropped. The flush sends the answer before the queued restart
        // runs, and restartPending_ stops later reads and replays.
        if (reply.restartService) {
            client->flush();
            restartPending_ = true;
            QMetaObject::invokeMethod(this, &DispatcherHandler::runRestart, Qt::QueuedConnection);
            return true;
        }
    }
    // Checked once per read, after all its answers were written.
    if (client->bytesToWrite() > maxUnsentBytes_) {
        closeWithLine(client,
                      "Диспетчер не принимает ответы, соединение закрыто. Адрес: " + from.address);
        return true;
    }
    answeredChain(client, from);
    return true;
}

void DispatcherHandler::answeredChain(QTcpSocket* client, const DispatcherPeer& from)
{
    // The console asks for the next modem only when it has this answer: the answer goes
    // out now, and for a few milliseconds the loop waits for the next request without
    // its pacing, which would otherwise add up to one pass interval per modem listed.
    if (!session_.isLoggedInConnection(from) || client->bytesToWrite() == 0)
        return;
    client->flush();
    // Only when the application's event dispatcher is an EpollEventDispatcher; otherwise the flush
    // alone applies.
    if (auto* loop = dynamic_cast<EpollEventDispatcher*>(QAbstractEventDispatcher::instance()))
        loop->skipPacingFor(std::chrono::milliseconds(5));
}

void DispatcherHandler::hold(QTcpSocket* client, const QByteArray& data, bool inFront)
{
    auto peer = peers_.find(client);
    // The limit covers all bytes held for the connection, and a read that would pass it is dropped
    // whole. Example: with 4000 bytes held, a 200-byte read is lost.
    if (peer == peers_.end() || peer->heldBytes + data.size() > kMaxHeldBytes)
        return; // a guesser sending faster than it is answered loses the rest
    peer->heldBytes += data.size();
    if (inFront)
        peer->held.push_front(data);
    else
        peer->held.push_back(data);
}

void DispatcherHandler::runHeldReads(QTcpSocket* client)
{
    auto peer = peers_.find(client);
    if (peer == peers_.end())
        return;
    if (peer->heldAnswer) {
        // Too early: nothing is replayed, and the held reads stay behind the answer.
        if (throttle_.now() < peer->answerAt)
            return;
        client->write(reinterpret_cast<const char*>(peer->heldAnswer->data()),
                      static_cast<qint64>(peer->heldAnswer->size()));
        client->flush();
        peer->heldAnswer.reset();
        // Ticks were frozen while the answer was held, so the retry window counts from when it was
        // actually sent.
        peer->ticks = 0;
    }
    if (peer->held.empty())
        return;
    std::deque<QByteArray> reads;
    // Swapped out so that a handleRead which holds again writes into an empty queue.
    reads.swap(peer->held);
    peer->heldBytes = 0;
    while (!reads.empty()) {
        const QByteArray read = std::move(reads.front());
        reads.pop_front();
        const bool done = handleRead(client, read);
        // handleRead may have closed the connection for unsent bytes or requested a restart.
        if (!peers_.contains(client) || restartPending_)
            return;
        // The new held answer and its remainder now sit in peer->held; the reads left here are
        // appended behind them.
        if (!done)
            break; // held again, in front
    }
    for (const QByteArray& read : reads)
        hold(client, read, false);
}

int DispatcherHandler::heldAnswers() const
{
    int n = 0;
    for (const Connection& c : peers_)
        n += c.heldAnswer ? 1 : 0;
    return n;
}

void DispatcherHandler::loggedIn(QTcpSocket* client)
{
    // A dispatcher host that vanishes without a word is noticed within about a minute,
    // so that it does not lock every other dispatcher out.
    client->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const auto fd = static_cast<int>(client->socketDescriptor());
    // Probes start after 20 s idle and repeat every 5 s, so three misses make about 35 s before
    // the kernel reports the connection dead.
    const int idle = 20, interval = 5, count = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    if (auto peer = peers_.find(client); peer != peers_.end())
        peer->silentTicks = 0;
}

void DispatcherHandler::SessionTimerTimer()
{
    // The keys are copied because closing a connection removes it from peers_.
    const auto clients = peers_.keys();
    for (QTcpSocket* client : clients) {
        // Held answers go out first, so a connection answered now has its ticks reset before the
        // checks.
        runHeldReads(client);
        auto peer = peers_.find(client);
        if (peer == peers_.end())
            continue;
        // A pending delayed answer does not count against the retry limit.
        if (!peer->heldAnswer)
            ++peer->ticks;
        ++peer->silentTicks;
        // Example: a connection that never tried to log in is closed at tick 10; after an answered
        // attempt it gets 60 ticks from that answer.
        const int loginLimit = peer->attempted ? kRetryTicks : kLoginTimeoutTicks;
        if (session_.isLoggedInConnection(peer->peer)) {
            // A logged-in connection whose last modem count was 0 is never closed here; only
            // keep-alive can end it.
            if (peer->polls && peer->silentTicks >= kIdleTicks)
                closeWithLine(client, "disp: диспетчер молчит " + std::to_string(kIdleTicks) +
                                          " с, соединение закрыто. Адрес: " + peer->peer.address);
        } else if (peer->ticks >= loginLimit) {
            closeWithLine(client, "disp: нет авторизации за " + std::to_string(loginLimit) +
                                      " с, соединение закрыто. Адрес: " + peer->peer.address);
        }
    }
}

void DispatcherHandler::closeWithLine(QTcpSocket* client, const std::string& line)
{
    backend_.WriteLog(line);
    DispetcherPortClientDisconnect(client);
}

void DispatcherHandler::DispetcherPortClientDisconnect(QTcpSocket* client)
{
    auto peer = peers_.find(client);
    if (peer == peers_.end())
        return;
    // Ending the session lets new connections be accepted again.
    if (session_.isLoggedInConnection(peer->peer))
        session_.end();
    commands_.peerGone(peer->peer);
    // Erased before abort, so signals raised by abort find no entry.
    peers_.erase(peer);
    client->disconnect(this);
    client->abort();
    // deleteLater, because this may run inside one of the socket's own signals.
    client->deleteLater();
}

void DispatcherHandler::dropConnection(QTcpSocket* client)
{
    if (auto peer = peers_.constFind(client); peer != peers_.constEnd())
        commands_.peerGone(peer->peer);
    peers_.remove(client);
    client->disconnect(this);
    // The last answer (SetServerParams) was flushed before; a peer that left answers
    // unread loses them.
    client->flush();
    // A peer with unsent answers is aborted and loses them; otherwise the close is orderly.
    if (client->bytesToWrite() > 0)
        client->abort();
    else
        client->disconnectFromHost();
    if (client->state() == QAbstractSocket::UnconnectedState)
        client->deleteLater();
    else
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
}

void DispatcherHandler::runRestart()
{
    backend_.restartService();
    // Reads that arrive while restartService runs are discarded, since the flag clears only after
    // it returns.
    restartPending_ = false;
}

} // namespace kmx
