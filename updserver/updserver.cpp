/*
 * Runs the two listeners of the update server and every connection taken from them. accept wraps
 * each pending descriptor in a ClientSocket and a Connection owned by connections_, unless the
 * port or the source already holds its limit; socket signals then drive the connection through its
 * states, with readyRead going to the port's request handler. Each state change sets a new
 * deadline, each read or write refreshes lastActivity, and the one-second timer ends connections
 * that are silent too long or past their deadline. endConnection is the single way out: it drops
 * the Connection and schedules its socket for deletion.
 */
#include "updserver.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <unistd.h>

#include "common/paths.h"
#include "common/peeraddress.h"

namespace kmx::updserver
{

namespace
{

// A source refused at the door is logged again after this long at the soonest.
constexpr qint64 kRefusalLogMs = 60'000;

// Any kind other than Update reads as the configuration port in log lines.
const char* portName(PortKind p)
{
    return p == PortKind::Update ? "обновлений" : "конфигураций";
}

// What the per-address limit counts: an IPv4 address (also when it reached a dual-stack
// listener), or the /64 network of an IPv6 address, which one site holds whole.
std::string sourceOf(const QHostAddress& a)
{
    bool v4 = false;
    // toIPv4Address also succeeds for an IPv4-mapped IPv6 address, so a client reaching a
    // dual-stack listener counts under its plain IPv4 text.
    const quint32 ip4 = a.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ip4).toString().toStdString();
    if (a.protocol() == QAbstractSocket::IPv6Protocol) {
        Q_IPV6ADDR b = a.toIPv6Address();
        // Bytes 8 to 15 are the interface part; zeroing them leaves the /64 prefix, so every
        // address of one network shares one count.
        for (int i = 8; i < 16; ++i)
            b[i] = 0;
        return QHostAddress(b).toString().toStdString() + "/64";
    }
    // Any other protocol falls back to the address text as it stands.
    return a.toString().toStdString();
}

} // namespace

UpdServer::UpdServer(std::string home, MonotonicClock clock)
    : home_(std::move(home)), clock_(std::move(clock)), log_(home_ + "/Log"),
      catalogue_(home_ + "/firmware", home_ + "/releases",
                 [this](const std::string& line) { WriteLog(line); })
{
    // Without an injected clock the monotonic deadline clock is used, in milliseconds; tests can
    // pass their own to move time.
    if (!clock_)
        clock_ = [] { return QDeadlineTimer::current().deadline(); };
    // The three data folders are made at construction, before any port is opened.
    for (const char* sub : {"/firmware", "/releases", "/configs"})
        makeFolders(home_ + sub);
    for (auto [server, kind] :
         {std::pair{&update_, PortKind::Update}, std::pair{&config_, PortKind::Config}}) {
        // Descriptors are taken raw from the listener (accept reads them with
        // nextPendingDescriptor), and the listener's own guard lines go to the same log under the
        // port's name.
        server->setTakesDescriptors(true);
        server->setGuardLog(std::string("Порт ") + portName(kind),
                            [this](const std::string& line) { WriteLog(line); });
        // The port kind is copied into the lambda, so one accept method serves both listeners.
        connect(server, &QTcpServer::newConnection, this, [this, port = kind] { accept(port); });
    }
    // The timer is only connected here; start runs it and stop halts it.
    connect(&idleTimer_, &QTimer::timeout, this, &UpdServer::checkIdleConnections);
}

UpdServer::~UpdServer()
{
    // stop does nothing when neither port listens, so destroying a server that never started or
    // already stopped logs nothing and touches no connection.
    stop();
}

bool UpdServer::loadPublisherKey(const Settings& settings)
{
    const bool given = !settings.publisherKeyPath.empty();
    const std::string path = given ? settings.publisherKeyPath : home_ + "/publisher.pub";
    // Only the default path may be absent: with no path given and no home/publisher.pub present,
    // the server runs without a key and start goes on. A given path, or a default file that
    // exists, must read as a key or start fails.
    if (!given && ::access(path.c_str(), F_OK) != 0) {
        // nullopt clears any key set by an earlier start.
        catalogue_.setPublisherKey(std::nullopt);
        WriteLog("Нет ключа издателя " + path +
                 ": выпуски и прошивки не предлагаются, пока он не положен");
        return true;
    }
    const auto key = release::readPublicKeyFile(path);
    if (!key) {
        error_ = "publisher key: " + key.error();
        WriteLog("Ключ издателя не прочитан: " + key.error());
        return false;
    }
    catalogue_.setPublisherKey(*key);
    WriteLog("Ключ издателя: " + path);
    return true;
}

bool UpdServer::start(const Settings& settings)
{
    // Settings are stored first, since checkIdleConnections reads idleSeconds from settings_ on
    // every tick.
    settings_ = settings;
    WriteLog("Запуск сервера обновлений");
    openCloud(settings);
    // error_ is cleared before the key and the ports are tried, so error() reports this start's
    // failure only.
    error_.clear();
    if (!loadPublisherKey(settings))
        return false;
    for (auto [server, port, bind, kind] :
         {std::tuple{&update_, settings.updatePort, settings.updateBind, PortKind::Update},
          std::tuple{&config_, settings.configPort, settings.configBind, PortKind::Config}}) {
        // An empty bind listens on every address; a bind text that is not an address gives a null
        // QHostAddress, reported as "not an address" without trying to listen.
        const QHostAddress address = bind.empty() ? QHostAddress(QHostAddress::Any)
                                                  : QHostAddress(QString::fromStdString(bind));
        const std::string where =
            (bind.empty() ? std::string() : bind + ":") + std::to_string(port);
        if (!address.isNull() && server->listen(address, port)) {
            // serverPort is logged rather than port, so a requested port 0 shows the port the
            // system chose.
            WriteLog(std::string("Открыт порт ") + portName(kind) + " " +
                     std::to_string(server->serverPort()) +
                     (bind.empty() ? std::string() : " на адресе " + bind));
            continue;
        }
        const std::string why =
            address.isNull() ? "not an address" : server->errorString().toStdString();
        error_ = std::string("port ") + where + ": " + why;
        WriteLog(std::string("Ошибка открытия порта ") + portName(kind) + " " + where + ": " + why);
        // Both listeners close on any failure, so when the configuration port fails, the update
        // port opened in the first pass does not stay open.
        update_.close();
        config_.close();
        return false;
    }
    // The idle and deadline check starts only after both ports listen.
    idleTimer_.start(1000);
    return true;
}

void UpdServer::stop()
{
    // Listening is what marks a running server; a second stop returns here.
    if (!update_.isListening() && !config_.isListening())
        return;
    idleTimer_.stop();
    update_.close();
    config_.close();
    // endConnection erases the Connection it ends, so the loop shrinks connections_ until it is
    // empty; the empty reason writes no log line per connection.
    while (!connections_.empty())
        endConnection(connections_.back().get(), {});
    WriteLog("Остановка сервера обновлений");
}

std::size_t UpdServer::connectionCount(PortKind port) const
{
    // Counts Connections on the port in every state, Closing ones still waiting for the client
    // included.
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                  [&](const auto& c) { return c->port == port; }));
}

std::size_t UpdServer::connectionCount(PortKind port, Connection::State state) const
{
    return static_cast<std::size_t>(
        std::count_if(connections_.begin(), connections_.end(),
                      [&](const auto& c) { return c->port == port && c->state == state; }));
}

void UpdServer::refuseAtAccept(int descriptor, const std::string& address, const std::string& peer,
                               const std::string& why)
{
    ::close(descriptor);
    const qint64 now = clock_();
    // The map is pruned only once it holds more than 1024 sources, and then only entries older
    // than the log interval go, so there is no sweep on every refusal.
    if (refusalLogged_.size() > 1024)
        std::erase_if(refusalLogged_,
                      [&](const auto& e) { return now - e.second >= kRefusalLogMs; });
    const auto it = refusalLogged_.find(address);
    // Example: a source refused at 0 ms is logged, at 30 000 ms it is not, and at 60 000 ms it is
    // logged again, since the gap is no longer under kRefusalLogMs.
    if (it != refusalLogged_.end() && now - it->second < kRefusalLogMs)
        return;
    refusalLogged_[address] = now;
    WriteLog(peer + " : отказ: " + why);
}

void UpdServer::accept(PortKind port)
{
    GuardedTcpServer& server = listener(port);
    // Drains every pending descriptor in one newConnection signal; a negative descriptor means
    // none is left.
    for (int fd; (fd = server.nextPendingDescriptor()) >= 0;) {
        auto socket = std::make_unique<ClientSocket>(fd);
        const std::string peer = peerAddressText(socket->peerAddress().toString().toStdString());
        const std::string address = sourceOf(socket->peerAddress());
        // The counts cover only this port's Connections, Closing ones included, and are taken
        // before the new one is added. Example: with four from one source already open, the fifth
        // is refused even while the port holds fewer than 32.
        std::size_t onPort = 0, fromAddress = 0;
        for (const auto& c : connections_)
            if (c->port == port) {
                ++onPort;
                fromAddress += c->address == address;
            }
        if (onPort >= kMaxConnectionsPerPort || fromAddress >= kMaxConnectionsPerAddress) {
            // The refused socket is aborted, then destroyed with its unique_ptr at the end of this
            // pass, so the client gets nothing but the reset.
            socket->abort();
            refuseAtAccept(-1, address, peer,
                           onPort >= kMaxConnectionsPerPort
                               ? "уже " + std::to_string(kMaxConnectionsPerPort) +
                                     " соединения на порту " + portName(port)
                               : "уже " + std::to_string(kMaxConnectionsPerAddress) +
                                     " соединения с адреса " + address + " на порту " +
                                     portName(port));
            continue;
        }
        auto c = std::make_unique<Connection>();
        // The Connection keeps a raw pointer; the socket is freed through deleteLater in
        // endConnection.
        c->socket = socket.release();
        c->port = port;
        c->peer = peer;
        c->address = address;
        // The first deadline is set here directly, kRequestDeadlineMs after the accept, not
        // through updateDeadline.
        c->lastActivity = clock_();
        c->deadline = c->lastActivity + kRequestDeadlineMs;
        Connection* raw = c.get();
        connections_.push_back(std::move(c));
        ClientSocket* s = raw->socket;
        // raw stays valid for these lambdas because endConnection disconnects the socket from this
        // server before the Connection is destroyed.
        connect(s, &ClientSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        connect(s, &ClientSocket::bytesWritten, this, [this, raw] { onBytesWritten(raw); });
        connect(s, &ClientSocket::fileSent, this, [this, raw] {
            // (A client that sent its end marker early is already being closed.)
            if (raw->state == Connection::State::Sending) {
                // From here the deadline counts what still waits in the socket's write buffer
                // rather than the file's size.
                raw->state = Connection::State::AwaitingEnd;
                updateDeadline(raw);
            }
        });
        connect(s, &ClientSocket::fileFailed, this, [this, raw](const QString& why) {
            // The client must not take a short file for a whole one.
            endConnection(raw, "файл " + raw->key + " не дочитан: " + why.toStdString());
        });
        connect(s, &ClientSocket::disconnected, this, [this, raw] { onDisconnected(raw); });
    }
}

void UpdServer::touch(Connection* c)
{
    c->lastActivity = clock_();
}

void UpdServer::updateDeadline(Connection* c)
{
    // Deadlines change only with the state; activity within one state never extends them, so a
    // slow trickle cannot keep a stage open past its deadline.
    if (c->state == c->deadlineState)
        return;
    c->deadlineState = c->state;
    const qint64 now = clock_();
    switch (c->state) {
    case Connection::State::Request:
        c->deadline = now + kRequestDeadlineMs;
        return;
    case Connection::State::Receiving:
    case Connection::State::Sending:
    case Connection::State::AwaitingEnd: {
        // What is still to move: the upload's or the file's bytes, or what waits to be sent.
        const std::uint64_t bytes = c->state == Connection::State::AwaitingEnd
                                        ? std::uint64_t(c->socket->bytesToWrite())
                                        : c->expected;
        // Whole seconds at the minimum rate. Example: 409 600 bytes give 30 000 + 100 × 1000 = 130
        // 000 ms, and anything under 4096 bytes adds nothing to the grace.
        c->deadline = now + kTransferGraceMs +
                      qint64(bytes / std::uint64_t(kMinTransferBytesPerSecond)) * 1000;
        return;
    }
    case Connection::State::Held: // the configuration port has set it with the wait
        return;
    case Connection::State::Closing:
        // Example: an answer with 8192 bytes still unsent gives 10 000 + 2 × 1000 = 12 000 ms for
        // it to leave and for the client to close.
        c->deadline = now + kClosingMs +
                      qint64(std::uint64_t(c->socket->bytesToWrite()) /
                             std::uint64_t(kMinTransferBytesPerSecond)) *
                          1000;
        return;
    }
}

void UpdServer::onReadyRead(Connection* c)
{
    // Arriving data counts as activity for the idle check, even data a handler then refuses.
    touch(c);
    if (c->port == PortKind::Update)
        handleUpdateRequest(c);
    else
        handleConfigRequest(c);
    // The connection may be gone (ended inside the handler): only a live one is looked at.
    if (std::any_of(connections_.begin(), connections_.end(),
                    [&](const auto& p) { return p.get() == c; }))
        updateDeadline(c);
}

void UpdServer::onBytesWritten(Connection* c)
{
    // Written bytes count as activity too, so a long download is not ended by the idle limit while
    // the client keeps reading.
    touch(c);
}

void UpdServer::onDisconnected(Connection* c)
{
    std::string reason;
    // Only an interrupted upload or download gets a reason; a drop in any other state ends
    // silently, the normal close of a Closing connection among them.
    if (c->state == Connection::State::Receiving)
        reason = "приём конфигурации " + c->key + " прерван: получено " +
                 std::to_string(c->received.size()) + " из " + std::to_string(c->expected) +
                 " байт, сохранённая не изменена";
    else if (c->state == Connection::State::Sending)
        reason = "передача файла " + c->key + " прервана клиентом";
    endConnection(c, reason);
}

void UpdServer::endConnection(Connection* c, const std::string& reason)
{
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const auto& p) { return p.get() == c; });
    // A second call for the same Connection finds nothing and returns, so ending twice does
    // nothing.
    if (it == connections_.end())
        return;
    // The unique_ptr is moved out and the entry erased before logging; the Connection itself is
    // destroyed at the end of this scope.
    std::unique_ptr<Connection> owned = std::move(*it);
    connections_.erase(it);
    if (!reason.empty())
        WriteLog(owned->peer + " : " + reason);
    // Disconnecting first means no signal the socket raises from here on, abort's included,
    // reaches this server's handlers.
    owned->socket->disconnect(this);
    owned->socket->abort();
    // deleteLater, because this may run inside one of that very socket's signals.
    owned->socket->deleteLater();
}

void UpdServer::answerAndClose(Connection* c, const QByteArray& answer)
{
    // The state becomes Closing before the write, so the update handler ignores further input and
    // the deadline set below is the closing one.
    c->state = Connection::State::Closing;
    c->received.clear();
    // An empty answer writes nothing, and the client sees only the close.
    if (!answer.isEmpty())
        c->socket->write(answer);
    // Closes once the answer is out and the client has closed; the disconnected signal then
    // drops the connection.
    c->socket->disconnectFromHost();
    // Computed after the write, so bytesToWrite includes the answer.
    updateDeadline(c);
}

void UpdServer::refuse(Connection* c, const std::string& problem)
{
    WriteLog(c->peer + " : отказ: " + problem);
    // The client gets the problem as error#problem#, the same text as the log line.
    answerAndClose(c, QByteArray("error#") + QByteArray::fromStdString(problem) + "#");
}

bool UpdServer::requestComplete(Connection* c, RequestState state, const std::string& problem)
{
    // A Bad request is refused at once; an Incomplete one waits for more bytes until received
    // passes kMaxRequestLength. Only Complete returns true, so after a refusal the caller stops
    // too.
    if (state == RequestState::Bad)
        refuse(c, problem);
    else if (state == RequestState::Incomplete && c->received.size() > qsizetype(kMaxRequestLength))
        refuse(c, "request too long");
    return state == RequestState::Complete;
}

void UpdServer::awaitEndMarker(Connection* c, const QByteArray& bytes, const char* marker,
                               const std::string& doneLog)
{
    // Room for the marker and a little more; a client that sends on is refused.
    constexpr qsizetype kMaxAfterRequest = 64;
    // received was cleared when the file started, so the marker may arrive split over several
    // reads, and the 64-byte cap counts only what came after the request.
    c->received.append(bytes);
    if (c->received.contains(marker)) {
        // The done line is logged only once the file is fully out; a marker that comes during
        // Sending closes without it.
        if (c->state == Connection::State::AwaitingEnd)
            WriteLog(c->peer + " : " + doneLog);
        answerAndClose(c, {});
    } else if (c->received.size() > kMaxAfterRequest) {
        refuse(c, "unexpected data after the request");
    }
}

void UpdServer::checkIdleConnections()
{
    const qint64 now = clock_();
    // Example: idleSeconds 30 gives a 30 000 ms limit, while idleSeconds 0 ends every connection
    // at the next tick.
    const qint64 limit = qint64(settings_.idleSeconds) * 1000;
    std::vector<std::pair<Connection*, std::string>> ended;
    // The idle limit is checked before the deadline, so a connection past both is logged as idle;
    // a Closing connection past its deadline gets an empty reason and ends without a log line.
    for (const auto& c : connections_) {
        if (now - c->lastActivity >= limit)
            ended.emplace_back(c.get(), "соединение закрыто: нет обмена " +
                                            std::to_string(settings_.idleSeconds) + " с");
        else if (now >= c->deadline)
            ended.emplace_back(c.get(),
                               c->state == Connection::State::Request
                                   ? "соединение закрыто: запрос не получен за " +
                                         std::to_string(kRequestDeadlineMs / 1000) + " с"
                               : c->state == Connection::State::Closing
                                   ? std::string()
                                   : "соединение закрыто: обмен не закончен в срок (меньше " +
                                         std::to_string(kMinTransferBytesPerSecond) + " байт/с)");
    }
    // Connections are ended only after the loop, because endConnection erases from the vector
    // being walked.
    for (auto& [c, reason] : ended)
        endConnection(c, reason);
}

} // namespace kmx::updserver
