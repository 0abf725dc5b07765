// The configuration port: configurations stored and fetched under a modem's IMEI, in the
// namespace of the client's site key.
#include <QPointer>
#include <QTimer>

#include "common/filetransfer.h"
#include "updserver/requests.h"
#include "updserver/updserver.h"

namespace kmx::updserver
{

// MiB to bytes by a shift of 20: 64 gives 67108864.
void UpdServer::openCloud(const Settings& settings)
{
    CloudStore::Limits limits;
    limits.versions = settings.cloudVersions;
    limits.namespaceBytes = settings.cloudNamespaceMiB << 20;
    limits.totalBytes = settings.cloudTotalMiB << 20;
    cloud_ = std::make_unique<CloudStore>(configsFolder(), limits);
    WriteLog(std::string("Облако конфигураций: без ключа сайта ") +
             (settings.cloudOpen ? "доступно" : "закрыто") + ", версий " +
             std::to_string(limits.versions) + ", занято " + std::to_string(cloud_->usedTotal()) +
             " байт");
}

// c->key holds the IMEI once a request is parsed; site namespaces add their folder name in
// brackets.
std::string UpdServer::cloudLabel(const Connection* c)
{
    return c->cloudNamespace.empty() ? c->key : c->key + " [" + c->cloudNamespace + "]";
}

void UpdServer::handleConfigRequest(Connection* c)
{
    // One read per readyRead, handled by the connection's state.
    const QByteArray bytes = c->socket->readAll();
    switch (c->state) {
    case Connection::State::Receiving:
        // An upload collects bytes until the announced size is there.
        c->received.append(bytes);
        receiveUpload(c);
        return;
    case Connection::State::AwaitingEnd:
        awaitEndMarker(c, bytes, "endtransfer#", "конфигурация " + cloudLabel(c) + " выдана");
        return;
    case Connection::State::Request:
        break;
    default:
        return;
    }
    // Bytes collect and the whole request so far is parsed anew each time.
    c->received.append(bytes);
    const ConfigRequest r = parseConfigRequest(
        std::string_view(c->received.constData(), static_cast<std::size_t>(c->received.size())));
    if (!requestComplete(c, r.state, r.problem))
        return;
    // Nothing to store or fetch: an empty answer and the close.
    if (r.kind == ConfigRequest::Kind::EndTransfer || r.kind == ConfigRequest::Kind::None) {
        answerAndClose(c, {});
        return;
    }
    // An empty site key means the open namespace, refused unless the settings open it.
    if (r.siteKey.empty() && !settings_.cloudOpen) {
        refuse(c, "a site key is needed");
        return;
    }
    c->key = r.imei;
    c->cloudNamespace = CloudStore::namespaceOf(r.siteKey);
    if (r.kind == ConfigRequest::Kind::Upload) {
        c->expected = r.size;
        // The request's own r.length bytes go; what stays is the start of the file.
        c->received.remove(0, qsizetype(r.length));
        c->state = Connection::State::Receiving;
        receiveUpload(c);
        return;
    }
    // Only fetches pass the miss limiter, counted per client address.
    const MissLimiter::Admission a = misses_.admit(c->address, clock_());
    if (a.refused) {
        refuse(c, "too many requests that find nothing");
        return;
    }
    if (a.episodeStarted)
        WriteLog(c->peer + " : частые запросы несуществующих конфигураций, ответы замедлены");
    if (a.waitMs == 0) {
        sendConfiguration(c, r.imei, r.version, a.charged);
        return;
    }
    // The request's deadline moves on by the wait.
    c->state = Connection::State::Held;
    c->deadlineState = Connection::State::Held;
    c->deadline = clock_() + a.waitMs + kRequestDeadlineMs;
    c->received.clear();
    // The QPointer is null once the socket is deleted; the loop then also demands a connection
    // still Held before it answers.
    QPointer<ClientSocket> socket = c->socket;
    QTimer::singleShot(int(a.waitMs), this, [this, socket, imei = r.imei, version = r.version] {
        if (!socket)
            return;
        for (const auto& held : connections_)
            if (held->socket == socket && held->state == Connection::State::Held) {
                touch(held.get());
                // The wait was already charged, so a miss now is not counted again.
                sendConfiguration(held.get(), imei, version, true);
                updateDeadline(held.get());
                return;
            }
    });
}

void UpdServer::receiveUpload(Connection* c)
{
    // Waits until at least the announced size has arrived.
    if (std::uint64_t(c->received.size()) < c->expected)
        return;
    // Bytes behind the announced size belong to no file.
    c->received.truncate(qsizetype(c->expected));
    const auto stored =
        cloud_->store(c->cloudNamespace, c->key,
                      std::string_view(c->received.constData(), std::size_t(c->received.size())));
    if (!stored) {
        WriteLog(c->peer + " : конфигурация " + cloudLabel(c) +
                 " не сохранена: " + stored.error().message);
        // The state leaves Receiving before the error answer goes out.
        c->state = Connection::State::Closing;
        answerAndClose(c, stored.error().fault == CloudStore::StoreFault::Quota
                              ? "error#storage quota exceeded#"
                              : "error#cannot store the configuration#");
        return;
    }
    WriteLog(c->peer + " : конфигурация " + cloudLabel(c) + " сохранена (" +
             std::to_string(c->expected) + " байт)");
    answerAndClose(c, "EndTransfer");
}

void UpdServer::sendConfiguration(Connection* c, const std::string& imei, unsigned version,
                                  bool charged)
{
    const auto loaded = cloud_->load(c->cloudNamespace, imei, version);
    const std::string what =
        cloudLabel(c) + (version > 1 ? " версии " + std::to_string(version) : "");
    // An error, no file or an empty file are all answered "notexists#".
    if (!loaded || !*loaded || (*loaded)->empty()) {
        if (!loaded)
            WriteLog(c->peer + " : конфигурация " + what + " не выдана: " + loaded.error());
        else if (!charged)
            misses_.missed(c->address, clock_());
        // During a scan each miss is not logged: the episode has been, once.
        if (loaded && !misses_.inEpisode(c->address, clock_()))
            WriteLog(c->peer + " : нет конфигурации " + what);
        answerAndClose(c, "notexists#");
        return;
    }
    const std::string& contents = **loaded;
    c->received.clear();
    // AwaitingEnd: the client's "endtransfer#" is taken at the top of handleConfigRequest.
    c->state = Connection::State::AwaitingEnd;
    // The header names the file IMEI.fcg whichever version is sent.
    c->socket->write(QByteArray::fromStdString(
                         transfer::fileHeader(imei + ".fcg", std::uint64_t(contents.size()))) +
                     QByteArray::fromStdString(contents));
}

} // namespace kmx::updserver
