// The update port: the newest firmware and release names, and file downloads.
#include "common/filetransfer.h"
#include "updserver/requests.h"
#include "updserver/updserver.h"

namespace kmx::updserver
{

namespace
{

// A file goes out in pieces; no more than this waits in the socket at a time, so a client
// that reads slowly costs little memory.
constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kMaxQueued = 256 * 1024;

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
    const auto path = catalogue_.servedFile(name);
    if (!path) {
        WriteLog(c->peer + " : отказ: файл \"" + printable(name) + "\" не выдаётся" +
                 (transfer::isPlainName(name) ? "" : " (не простое имя)"));
        answerAndClose(c, "file not exists");
        return;
    }
    auto file = std::make_unique<QFile>(QString::fromStdString(*path));
    if (!file->open(QIODevice::ReadOnly)) {
        WriteLog(c->peer + " : файл " + name + " не открыт: " + file->errorString().toStdString());
        answerAndClose(c, "file not exists");
        return;
    }
    c->file = std::move(file);
    c->key = name;
    c->expected = static_cast<std::uint64_t>(c->file->size());
    c->sent = 0;
    c->received.clear();
    c->state = Connection::State::Sending;
    WriteLog(c->peer + " : выдача файла " + name + " (" + std::to_string(c->expected) + " байт)");
    c->socket->write(QByteArray::fromStdString(transfer::fileHeader(name, c->expected)));
    feedFile(c);
}

void UpdServer::feedFile(Connection* c)
{
    while (c->sent < c->expected && c->socket->bytesToWrite() < kMaxQueued) {
        const qint64 want = std::min<qint64>(kChunk, qint64(c->expected - c->sent));
        const QByteArray piece = c->file->read(want);
        if (piece.isEmpty()) {
            // The file shrank or failed while being sent: the client must not take a short
            // file for a whole one.
            endConnection(c, "файл " + c->key +
                                 " не дочитан: " + c->file->errorString().toStdString());
            return;
        }
        c->socket->write(piece);
        c->sent += static_cast<std::uint64_t>(piece.size());
    }
    if (c->sent >= c->expected) {
        c->file.reset();
        c->state = Connection::State::AwaitingEnd;
    }
}

} // namespace kmx::updserver
