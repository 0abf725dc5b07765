#pragma once
// One simulated field modem on a TCP connection to the server's modem port: identifies
// itself, sends data and signal packets, and hands on what the server sends.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>

#include "server/packet/identifyrecord.h"
#include "server/packet/modempacketreader.h"

namespace kmx
{

class FieldModem : public QObject
{
    Q_OBJECT
public:
    explicit FieldModem(IdentifyRecord identity, QObject* parent = nullptr);

    const IdentifyRecord& identity() const { return identity_; }
    void setIdentity(const IdentifyRecord& r) { identity_ = r; }
    QTcpSocket& socket() { return socket_; }
    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

    void connectTo(const QString& host, quint16 port);
    void disconnectFromServer() { socket_.disconnectFromHost(); }

    void sendIdentify();
    // Split into packets of at most 1020 bytes.
    void sendData(const QByteArray& bytes);
    void sendSignal(quint8 csq);
    void sendRaw(const QByteArray& bytes);

    // Packets received, by type; bytes of data packets received.
    quint64 packetsReceived() const { return packets_; }
    quint64 dataBytesReceived() const { return dataBytes_; }

signals:
    void connected();
    void disconnected();
    // A complete valid packet from the server; raw is the whole packet.
    void packetReceived(quint8 type, const QByteArray& payload, const QByteArray& raw);
    void dataReceived(const QByteArray& payload);

private:
    void onReadyRead();

    IdentifyRecord identity_;
    QTcpSocket socket_;
    ModemPacketReader reader_;
    quint64 packets_ = 0;
    quint64 dataBytes_ = 0;
};

} // namespace kmx
