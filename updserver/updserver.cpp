#include "updserver.h"

#include <QDeadlineTimer>
#include <algorithm>

#include "common/paths.h"
#include "common/peeraddress.h"

namespace kmx::updserver
{

namespace
{

// Qt keeps no more than this of unread input per connection.
constexpr qint64 kReadBufferSize = 64 * 1024;

const char* portName(PortKind p)
{
    return p == PortKind::Update ? "обновлений" : "конфигураций";
}

} // namespace

UpdServer::UpdServer(std::string home, MonotonicClock clock)
    : home_(std::move(home)), clock_(std::move(clock)), log_(home_ + "/Log"),
      catalogue_(home_ + "/firmware", home_ + "/releases")
{
    if (!clock_)
        clock_ = [] { return QDeadlineTimer::current().deadline(); };
    for (const char* sub : {"/firmware", "/releases", "/configs"})
        makeFolders(home_ + sub);
    connect(&update_, &QTcpServer::newConnection, this, [this] { accept(PortKind::Update); });
    connect(&config_, &QTcpServer::newConnection, this, [this] { accept(PortKind::Config); });
    connect(&idleTimer_, &QTimer::timeout, this, &UpdServer::checkIdleConnections);
}

UpdServer::~UpdServer()
{
    stop();
}

bool UpdServer::start(const Settings& settings)
{
    settings_ = settings;
    WriteLog("Запуск сервера обновлений");
    error_.clear();
    for (auto [server, port, kind] :
         {std::tuple{&update_, settings.updatePort, PortKind::Update},
          std::tuple{&config_, settings.configPort, PortKind::Config}}) {
        if (server->listen(QHostAddress::Any, port)) {
            WriteLog(std::string("Открыт порт ") + portName(kind) + " " +
                     std::to_string(server->serverPort()));
            continue;
        }
        error_ = std::string("port ") + std::to_string(port) + ": " +
                 server->errorString().toStdString();
        WriteLog(std::string("Ошибка открытия порта ") + portName(kind) + " " +
                 std::to_string(port) + ": " + server->errorString().toStdString());
        update_.close();
        config_.close();
        return false;
    }
    idleTimer_.start(1000);
    return true;
}

void UpdServer::stop()
{
    if (!update_.isListening() && !config_.isListening())
        return;
    idleTimer_.stop();
    update_.close();
    config_.close();
    while (!connections_.empty())
        endConnection(connections_.back().get(), {});
    WriteLog("Остановка сервера обновлений");
}

std::size_t UpdServer::connectionCount(PortKind port) const
{
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                  [&](const auto& c) { return c->port == port; }));
}

void UpdServer::accept(PortKind port)
{
    QTcpServer& server = port == PortKind::Update ? update_ : config_;
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        const std::string peer = peerAddressText(socket->peerAddress().toString().toStdString());
        if (connectionCount(port) >= kMaxConnectionsPerPort) {
            WriteLog(peer + " : отказ: уже " + std::to_string(kMaxConnectionsPerPort) +
                     " соединения на порту " + portName(port));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->socket = socket;
        c->port = port;
        c->peer = peer;
        c->lastActivity = clock_();
        socket->setReadBufferSize(kReadBufferSize);
        Connection* raw = c.get();
        connections_.push_back(std::move(c));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, raw] { onBytesWritten(raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] { onDisconnected(raw); });
    }
}

void UpdServer::touch(Connection* c)
{
    c->lastActivity = clock_();
}

void UpdServer::onReadyRead(Connection* c)
{
    touch(c);
    if (c->port == PortKind::Update)
        handleUpdateRequest(c);
    else
        handleConfigRequest(c);
}

void UpdServer::onBytesWritten(Connection* c)
{
    touch(c);
    if (c->state == Connection::State::Sending)
        feedFile(c);
}

void UpdServer::onDisconnected(Connection* c)
{
    std::string reason;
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
    if (it == connections_.end())
        return;
    std::unique_ptr<Connection> owned = std::move(*it);
    connections_.erase(it);
    if (!reason.empty())
        WriteLog(owned->peer + " : " + reason);
    owned->socket->disconnect(this);
    owned->socket->abort();
    owned->socket->deleteLater();
}

void UpdServer::answerAndClose(Connection* c, const QByteArray& answer)
{
    c->state = Connection::State::Closing;
    c->received.clear();
    if (!answer.isEmpty())
        c->socket->write(answer);
    // Closes once the answer is out; the disconnected signal then drops the connection.
    c->socket->disconnectFromHost();
}

void UpdServer::refuse(Connection* c, const std::string& problem)
{
    WriteLog(c->peer + " : отказ: " + problem);
    answerAndClose(c, QByteArray("error#") + QByteArray::fromStdString(problem) + "#");
}

bool UpdServer::requestComplete(Connection* c, RequestState state, const std::string& problem)
{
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
    c->received.append(bytes);
    if (c->received.contains(marker)) {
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
    const qint64 limit = qint64(settings_.idleSeconds) * 1000;
    std::vector<Connection*> idle;
    for (const auto& c : connections_)
        if (now - c->lastActivity >= limit)
            idle.push_back(c.get());
    for (Connection* c : idle)
        endConnection(c, "соединение закрыто: нет обмена " + std::to_string(settings_.idleSeconds) +
                             " с");
}

} // namespace kmx::updserver
