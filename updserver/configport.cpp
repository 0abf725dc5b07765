// The configuration port: configurations stored and fetched under a modem's IMEI.
#include "common/atomicfile.h"
#include "common/filetransfer.h"
#include "updserver/plainfiles.h"
#include "updserver/requests.h"
#include "updserver/updserver.h"

namespace kmx::updserver
{

namespace
{

std::string configPath(const std::string& folder, const std::string& imei)
{
    return folder + "/" + imei + ".fcg";
}

} // namespace

void UpdServer::handleConfigRequest(Connection* c)
{
    const QByteArray bytes = c->socket->readAll();
    switch (c->state) {
    case Connection::State::Receiving:
        c->received.append(bytes);
        receiveUpload(c);
        return;
    case Connection::State::AwaitingEnd:
        awaitEndMarker(c, bytes, "endtransfer#", "конфигурация " + c->key + " выдана");
        return;
    case Connection::State::Request:
        break;
    default:
        return;
    }
    c->received.append(bytes);
    const ConfigRequest r = parseConfigRequest(
        std::string_view(c->received.constData(), static_cast<std::size_t>(c->received.size())));
    if (!requestComplete(c, r.state, r.problem))
        return;
    switch (r.kind) {
    case ConfigRequest::Kind::Upload:
        c->key = r.imei;
        c->expected = r.size;
        c->received.remove(0, qsizetype(r.length));
        c->state = Connection::State::Receiving;
        receiveUpload(c);
        return;
    case ConfigRequest::Kind::Download:
        sendConfiguration(c, r.imei);
        return;
    case ConfigRequest::Kind::EndTransfer:
    case ConfigRequest::Kind::None:
        answerAndClose(c, {});
        return;
    }
}

void UpdServer::receiveUpload(Connection* c)
{
    if (std::uint64_t(c->received.size()) < c->expected)
        return;
    // Bytes behind the announced size belong to no file.
    c->received.truncate(qsizetype(c->expected));
    const std::string path = configPath(configsFolder(), c->key);
    if (isLink(path)) {
        WriteLog(c->peer + " : конфигурация " + c->key + " не сохранена: на её месте ссылка");
        answerAndClose(c, "error#cannot store the configuration#");
        return;
    }
    const auto saved =
        replaceFileContents(path,
                            ByteView(reinterpret_cast<const std::uint8_t*>(c->received.constData()),
                                     std::size_t(c->received.size())),
                            true);
    if (!saved) {
        WriteLog(c->peer + " : конфигурация " + c->key + " не сохранена: " + saved.error());
        c->state = Connection::State::Closing;
        answerAndClose(c, "error#cannot store the configuration#");
        return;
    }
    WriteLog(c->peer + " : конфигурация " + c->key + " сохранена (" + std::to_string(c->expected) +
             " байт)");
    answerAndClose(c, "EndTransfer");
}

void UpdServer::sendConfiguration(Connection* c, const std::string& imei)
{
    // A link in the folder is never read through.
    const QByteArray contents =
        readPlainFile(configPath(configsFolder(), imei), qint64(transfer::kMaxConfigFileSize))
            .value_or(QByteArray());
    if (contents.isEmpty() || std::uint64_t(contents.size()) > transfer::kMaxConfigFileSize) {
        WriteLog(c->peer + " : нет конфигурации " + imei);
        answerAndClose(c, "notexists#");
        return;
    }
    c->key = imei;
    c->received.clear();
    c->state = Connection::State::AwaitingEnd;
    c->socket->write(QByteArray::fromStdString(
                         transfer::fileHeader(imei + ".fcg", std::uint64_t(contents.size()))) +
                     contents);
}

} // namespace kmx::updserver
