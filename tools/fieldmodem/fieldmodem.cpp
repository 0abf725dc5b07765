/*
 * Runs one simulated modem over a QTcpSocket. Identify, data and signal packets are encoded by
 * ModemPacket and written only while the socket is connected. Bytes that arrive go to a
 * ModemPacketReader, which calls back once per complete packet. The reader keeps partial packets
 * between reads, so it is cleared on each new connection attempt and on disconnect; otherwise half
 * a packet from one connection would join the next. The packet and data-byte counters are not
 * reset in the code shown, so they add up across reconnections.
 */
#include "fieldmodem.h"

#include "server/packet/modempacket.h"

namespace kmx
{

FieldModem::FieldModem(IdentifyRecord identity, QObject* parent)
    : QObject(parent), identity_(std::move(identity))
{
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        // Set again once the connection is up, so the option is applied to the connected socket
        // whatever became of the call made before connecting.
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        emit connected();
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        // Drops any half-read packet so that it cannot be completed by bytes from a later
        // connection.
        reader_.clear();
        emit disconnected();
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &FieldModem::onReadyRead);
}

void FieldModem::connectTo(const QString& host, quint16 port)
{
    // Also cleared here because a reconnect can start without a disconnected signal in between.
    reader_.clear();
    socket_.connectToHost(host, port);
}

void FieldModem::sendRaw(const QByteArray& bytes)
{
    // Nothing is queued: bytes sent while unconnected, connecting or closing are silently dropped.
    if (isConnected())
        socket_.write(bytes);
}

void FieldModem::sendIdentify()
{
    const Bytes p = ModemPacket::encode(PacketIdentify, identity_.encode());
    sendRaw(QByteArray(reinterpret_cast<const char*>(p.data()), static_cast<qsizetype>(p.size())));
}

void FieldModem::sendData(const QByteArray& bytes)
{
    Bytes out;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    std::size_t left = static_cast<std::size_t>(bytes.size());
    // With a 1020-byte kMaxPayload, 2500 bytes become payloads of 1020, 1020 and 460 in one buffer
    // and go out in a single write; empty input produces no packet at all.
    while (left > 0) {
        const std::size_t n = std::min(left, ModemPacket::kMaxPayload);
        ModemPacket::appendTo(out, PacketData, ByteView(data, n));
        data += n;
        left -= n;
    }
    sendRaw(
        QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size())));
}

void FieldModem::sendSignal(quint8 csq)
{
    const std::uint8_t payload[1] = {csq};
    const Bytes p = ModemPacket::encode(PacketSignal, ByteView(payload, 1));
    sendRaw(QByteArray(reinterpret_cast<const char*>(p.data()), static_cast<qsizetype>(p.size())));
}

void FieldModem::onReadyRead()
{
    const QByteArray chunk = socket_.readAll();
    reader_.feed(ByteView(reinterpret_cast<const std::uint8_t*>(chunk.constData()),
                          static_cast<std::size_t>(chunk.size())),
                 [this](const ModemPacketReader::Packet& p) {
                     // Counts packets of every type, while dataBytes_ below counts only the
                     // payload bytes of data packets.
                     ++packets_;
                     const QByteArray payload(reinterpret_cast<const char*>(p.payload.data()),
                                              static_cast<qsizetype>(p.payload.size()));
                     const QByteArray raw(reinterpret_cast<const char*>(p.raw.data()),
                                          static_cast<qsizetype>(p.raw.size()));
                     emit packetReceived(p.type, payload, raw);
                     if (p.type == PacketData) {
                         dataBytes_ += static_cast<quint64>(payload.size());
                         emit dataReceived(payload);
                     }
                 });
}

} // namespace kmx
