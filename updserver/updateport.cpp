// The update port: the newest firmware and release names, and file downloads.
#include "common/filetransfer.h"
#include "updserver/requests.h"
#include "updserver/updserver.h"

namespace kmx::updserver
{

namespace
{

// A name as the client sent it, fit for one log line: control characters (a line end
// would forge a line of its own) become "?".
std::string printable(std::string text)
{
    for (char& ch : text)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            ch = '?';
    return text;
}

} // namespace

void UpdServer::handleUpdateRequest(Connection* c)
{
    const QByteArray bytes = c->socket->readAll();
    if (c->state == Connection::State::Sending || c->state == Connection::State::AwaitingEnd) {
        awaitEndMarker(c, bytes, "EndTransfer", "файл " + c->key + " передан");
        return;
    }
    if (c->state != Connection::State::Request)
        return;
    c->received.append(bytes);
    const UpdateRequest r = parseUpdateRequest(
        std::string_view(c->received.constData(), static_cast<std::size_t>(c->received.size())));
    if (!requestComplete(c, r.state, r.problem))
        return;
    switch (r.kind) {
    case UpdateRequest::Kind::Firmware:
        if (const auto name = catalogue_.newestFirmware(r.type)) {
            WriteLog(c->peer + " : прошивка для типа " + std::to_string(r.type) + ": " + *name);
            answerAndClose(c, QByteArray::fromStdString(*name));
        } else {
            WriteLog(c->peer + " : нет прошивки для типа " + std::to_string(r.type));
            answerAndClose(c, {});
        }
        return;
    case UpdateRequest::Kind::Release:
        if (const auto name = catalogue_.newestRelease()) {
            WriteLog(c->peer + " : версия конфигуратора: " + *name);
            answerAndClose(c, QByteArray::fromStdString(*name));
        } else {
            WriteLog(c->peer + " : нет версий конфигуратора");
            answerAndClose(c, {});
        }
        return;
    case UpdateRequest::Kind::File:
        startFile(c, r.name);
        return;
    case UpdateRequest::Kind::None:
        break;
    }
}

void UpdServer::startFile(Connection* c, const std::string& name)
{
    // Opened without following a link; a link, a folder or a name outside is "not there".
    const auto file = catalogue_.openServedFile(name);
    if (!file) {
        WriteLog(c->peer + " : отказ: файл \"" + printable(name) + "\" не выдаётся" +
                 (transfer::isPlainName(name) ? "" : " (не простое имя)"));
        answerAndClose(c, "file not exists");
        return;
    }
    c->key = name;
    c->expected = file->size;
    c->received.clear();
    c->state = Connection::State::Sending;
    WriteLog(c->peer + " : выдача файла " + name + " (" + std::to_string(c->expected) + " байт)");
    c->socket->write(QByteArray::fromStdString(transfer::fileHeader(name, c->expected)));
    // The bytes go from the file to the socket in the kernel (sendfile); the socket says
    // fileSent once they are out.
    c->socket->sendFile(file->descriptor, file->size);
}

} // namespace kmx::updserver
