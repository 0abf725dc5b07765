#pragma once
// One client of the update server: what it has sent, and where its exchange stands.
#include <QByteArray>
#include <QFile>
#include <QTcpSocket>
#include <cstdint>
#include <memory>
#include <string>

namespace kmx::updserver
{

enum class PortKind { Update, Config };

struct Connection {
    enum class State {
        Request,     // reading the request
        Receiving,   // configuration upload: reading its bytes
        Sending,     // a file is being sent
        AwaitingEnd, // file sent, waiting for the client's end marker or close
        Closing      // answered or refused; closes once the answer is out
    };

    QTcpSocket* socket = nullptr;
    PortKind port = PortKind::Update;
    std::string peer; // address text for the log
    State state = State::Request;
    QByteArray received;     // request text, then an upload's bytes
    qint64 lastActivity = 0; // monotonic ms of the last byte read or written

    std::string key;             // IMEI of an upload or download, or the file's name
    std::uint64_t expected = 0;  // bytes of the upload or file
    std::unique_ptr<QFile> file; // the file being sent
    std::uint64_t sent = 0;      // bytes of it queued
};

} // namespace kmx::updserver
