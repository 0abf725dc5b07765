/*
 * Stands in for the server connection in session tests, with the test playing both the socket and
 * the server. The ServerLink calls only record: open stores the address and counts the opens, and
 * send keeps each message. establish, receive, drop and fail call the listener as the socket
 * would, so the test chooses when the connection comes up and how the reads are cut. The answer
 * builders below encode server replies for receive; joined puts several into one read.
 */
#pragma once
// A server link that records what the session sends and lets a test deliver reads cut
// exactly as it likes.
#include <vector>

#include "common/dispatcher_records.h"
#include "dispatcher/session/serverlink.h"

namespace kmx::disp::test
{

class FakeLink : public ServerLink
{
public:
    // Opening only records; the link counts as connected after establish.
    void open(const QString& h, quint16 p) override
    {
        host = h;
        port = p;
        ++opens;
    }
    bool isOpen() const override { return connected; }
    void send(const Bytes& bytes) override { sent.push_back(bytes); }
    void close() override { connected = false; }

    // These four calls dereference listener_ without a check, so a listener must be set before any
    // of them; the session does that when it takes the link.
    void establish()
    {
        connected = true;
        listener_->linkConnected();
    }
    // A Bytes converts to the ByteView that linkReceived takes, and the view lives only for the
    // call.
    void receive(const Bytes& bytes) { listener_->linkReceived(bytes); }
    void drop()
    {
        connected = false;
        listener_->linkClosed();
    }
    void fail(const QString& reason) { listener_->linkFailed(reason); }

    // The command codes of what was sent, in order.
    std::vector<int> sentCommands() const
    {
        std::vector<int> out;
        for (const Bytes& b : sent)
            out.push_back(b.size() > DispatcherHeader::kCommandOffset
                              ? b[DispatcherHeader::kCommandOffset]
                              : -1);
        return out;
    }

    QString host;
    quint16 port = 0;
    int opens = 0;
    bool connected = false;
    std::vector<Bytes> sent;
};

// Answers as the server sends them.
inline Bytes statusAnswer(DispatcherStatus s)
{
    return DispatcherShortMessage{
        {DispatcherSide::Server, DispatcherCommand::Status, static_cast<std::uint8_t>(s)}}
        .encode();
}

inline Bytes countAnswer(std::uint16_t n)
{
    return DispatcherWordMessage{{DispatcherSide::Server, DispatcherCommand::GetModemCount, 1}, n}
        .encode();
}

// All the fields are filled only for status 0; for index 3 the modem gets serial 1003, TCP port
// 30003 and COM port 3.
inline Bytes paramsAnswer(std::uint16_t index, const std::string& imei, std::uint8_t status = 0)
{
    ModemParamsRecord r;
    r.header = {DispatcherSide::Server, DispatcherCommand::GetModemParams, status};
    r.index = index;
    if (status == 0) {
        r.imei = imei;
        r.type = "KMX";
        r.name = "Modem " + std::to_string(index);
        r.serial = static_cast<std::uint16_t>(1000 + index);
        r.tcpPort = static_cast<std::uint16_t>(30000 + index);
        r.comPort = static_cast<std::int16_t>(index);
    }
    return r.encode();
}

// Only the header's status is set, and a zero status adds fixed values: signal quality 17,
// identified, a last packet time and an address.
inline Bytes stateAnswer(std::uint16_t row, std::uint8_t status = 0)
{
    ModemStateRecord r;
    r.header.status = status;
    r.row = row;
    if (status == 0) {
        r.signalQuality = 17;
        r.identified = 1;
        r.lastPacketTime = 1700000000;
        r.remoteAddress = "10.0.0.5";
    }
    return r.encode();
}

// Concatenates answers so that a test can deliver several messages in one read.
inline Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace kmx::disp::test
