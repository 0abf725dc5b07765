#pragma once
// One client of the update server: what it has sent, where its exchange stands, and by
// when it must be done.
#include <QByteArray>
#include <cstdint>
#include <string>

#include "updserver/clientsocket.h"

namespace kmx::updserver
{

enum class PortKind { Update, Config };

struct Connection {
    enum class State {
        Request,     // reading the request
        Held,        // configuration download: waiting before it is served
        Receiving,   // configuration upload: reading its bytes
        Sending,     // a file is being sent
        AwaitingEnd, // file sent, waiting for the client's end marker or close
        Closing      // answered or refused; closes once the answer is out
    };

    ClientSocket* socket = nullptr;
    PortKind port = PortKind::Update;
    std::string peer;    // address text for the log
    std::string address; // the source the per-address limit counts (an IPv6 /64)
    State state = State::Request;
    QByteArray received;     // request text, then an upload's bytes
    qint64 lastActivity = 0; // monotonic ms of the last byte read or written

    // Monotonic ms by which the exchange must have left `deadlineState`: the request line
    // within a fixed time of the connection, a transfer within a time scaled to its size.
    qint64 deadline = 0;
    State deadlineState = State::Request;

    std::string key;            // IMEI of an upload or download, or the file's name
    std::string cloudNamespace; // configuration port: the site key's folder, or empty
    std::uint64_t expected = 0; // bytes of the upload or file
};

} // namespace kmx::updserver
