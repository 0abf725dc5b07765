// Modem sessions: accept, packets, identification, data, keep-alive, disconnect.
#include <QAbstractSocket>
#include <cerrno>
#include <unistd.h>

#include "server/bridges/localtcpport.h"
#include "server/bridges/slotcomport.h"
#include "server/packet/identifyrecord.h"
#include "server/sessions/modemconnection.h"
#include "tserverkmx.h"

namespace kmx
{

ModemConnection* TServerKMX::connectionOf(std::uint32_t handle) const
{
    auto it = connections_.find(handle);
    return it == connections_.end() ? nullptr : it->second;
}

int TServerKMX::slotOf(const ModemConnection& conn) const
{
    const int slot = conn.slot();
    return slot >= 0 && table_.slot(slot).handle == conn.handle() ? slot : -1;
}

void TServerKMX::ModemPortAccept()
{
    for (int fd; (fd = modemPort_.nextPendingDescriptor()) >= 0;) {
        // Also refused when every slot outlives its connection (duplicates): a new
        // connection would have no slot and all its data would be dropped.
        const int slot = connections_.size() < static_cast<std::size_t>(ModemTable::kSlots)
                             ? table_.takeFreeSlot()
                             : -1;
        if (slot < 0) {
            WriteLog("Попытка подключения. Нет свободных ячеек!!!");
            ::close(fd);
            continue;
        }
        if (++lastHandle_ == 0)
            ++lastHandle_;
        const std::uint32_t handle = lastHandle_;
        auto* conn = new ModemConnection(fd, handle, this);
        connections_[handle] = conn;
        StreamSocket* socket = conn->socket();
        connect(socket, &StreamSocket::readyRead, this,
                [this, handle] { ModemPortClientRead(handle); });
        connect(socket, &StreamSocket::disconnected, this,
                [this, handle] { ModemPortClientDisconnect(handle); });
        connect(socket, &StreamSocket::errorOccurred, this, [this, handle](int error) {
            // A close or reset by the peer is the peer's; anything else is a failure.
            const bool byPeer = error == 0 || error == ECONNRESET || error == EPIPE;
            ModemPortClientError(handle, byPeer ? QAbstractSocket::RemoteHostClosedError
                                                : QAbstractSocket::NetworkError);
        });

        conn->setSlot(slot);
        table_.occupy(slot, handle, conn->remoteAddress());
        WriteLog(conn->remoteAddress() + " : объект подключен! Его индекс в структуре " +
                 std::to_string(slot));
    }
}

void TServerKMX::ModemPortClientRead(std::uint32_t handle)
{
    ModemConnection* conn = connectionOf(handle);
    if (!conn)
        return;
    // Straight into the connection's buffer, until the socket is empty: one read when
    // what waits fits. A close or failure is the socket's to say once this returns.
    StreamSocket* socket = conn->socket();
    auto& buf = conn->readBuffer();
    for (;;) {
        const qint64 n = socket->read(buf.data(), buf.size());
        if (n <= 0)
            return;
        if (slotOf(*conn) < 0) {
            // No slot (a duplicate took over): everything it sends is dropped.
            conn->reader().clear();
        } else {
            conn->reader().feed(
                ByteView(buf.data(), static_cast<std::size_t>(n)),
                [&](const ModemPacketReader::Packet& p) { handlePacket(*conn, p); });
            if (conn->isClosing())
                return; // dropped while handling
        }
        if (static_cast<std::size_t>(n) < buf.size())
            return;
    }
}

void TServerKMX::handlePacket(ModemConnection& conn, const ModemPacketReader::Packet& p)
{
    const int slot = slotOf(conn);
    if (slot < 0)
        return;
    table_.slot(slot).lastPacketTime = static_cast<std::int32_t>(clock_());
    switch (p.type) {
    case PacketIdentify:
        ModemIdentify(conn, slot, p.payload);
        break;
    case PacketData:
        if (!table_.slot(slot).identified) {
            // Goes nowhere: a flood of these is one line and a count.
            refuse(&conn, prefix(slot) + " : Данные");
            break;
        }
        endRefusals(&conn);
        ModemData(slot, p);
        break;
    case PacketSignal:
        table_.slot(slot).signalQuality = p.payload.empty() ? 0 : p.payload[0];
        table_.restartCountDown(slot);
        break;
    default:
        break;
    }
}

bool TServerKMX::imeiNamesASection(const std::string& imei)
{
    if (!imei.empty() && (imei.front() == ' ' || imei.back() == ' '))
        return false;
    for (const char c : imei)
        if (c == ']' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

void TServerKMX::refuse(ModemConnection* conn, const std::string& line)
{
    if (conn)
        conn->refusals().write(line, [this](const std::string& l) { WriteLog(l); });
    else
        WriteLog(line);
}

void TServerKMX::endRefusals(ModemConnection* conn)
{
    if (conn)
        conn->refusals().end([this](const std::string& l) { WriteLog(l); });
}

void TServerKMX::ModemIdentify(ModemConnection& conn, int slot, ByteView payload)
{
    const IdentifyRecord r = IdentifyRecord::decode(payload);
    const std::string from = table_.slot(slot).remoteAddress + " : " + r.imei;
    if (!imeiNamesASection(r.imei)) {
        refuse(&conn, from + " : Недопустимый IMEI, заголовок отклонён");
        return;
    }
    if (!conn.imeiChanges().allow(r.imei, monotonicSecondsNow())) {
        refuse(&conn, table_.slot(slot).remoteAddress +
                          " : Слишком частая смена IMEI, заголовок отклонён");
        return;
    }
    endRefusals(&conn);
    table_.applyIdentify(slot, r);
    const ModemSlot& s = table_.slot(slot);
    WriteLog(prefix(slot) + " : Заголовок");

    WriteLog(prefix(slot) + " : Чистка дубликатов");
    // The newest connection wins (a modem that comes back after a broken link must get its
    // slot at once); the older one is closed, so a genuine modem that was taken over
    // reconnects and takes its slot back instead of staying connected without one.
    for (int other : table_.duplicatesOf(slot)) {
        WriteLog(prefix(slot) + " : IMEI занят соединением с адреса " +
                 table_.slot(other).remoteAddress + ", прежнее соединение закрыто");
        endConnection(table_.slot(other).handle, CloseReason::Takeover);
    }

    // The settings file is read once: the seven identification keys go in with one
    // rewrite, and the bridges and the forward target are read from what was written.
    const std::string section = modemSection(s.imei);
    auto loaded = ini_.load();
    IniDocument settings = loaded ? std::move(loaded).value() : IniDocument{};
    std::string error = loaded ? std::string() : loaded.error();
    if (loaded) {
        settings.set(section, "imei", s.imei);
        settings.set(section, "type", s.type);
        settings.set(section, "name", s.name);
        settings.set(section, "fw", s.firmware);
        settings.set(section, "number1", s.number1);
        settings.set(section, "number2", s.number2);
        settings.set(section, "serial", std::to_string(s.serial));
        if (const auto saved = ini_.save(settings); !saved)
            error = saved.error();
    }
    WriteLog(prefix(slot) + (error.empty() ? " : Обновлена информация в ini файле"
                                           : " : Ошибка записи ini файла: " + error));

    CreateTCPPort(slot, settings);
    CreateCOMPort(slot, settings);
    table_.setForwardTarget(slot, settings.readString(section, "tomodem", {}));
}

void TServerKMX::ModemData(int slot, const ModemPacketReader::Packet& p)
{
    static const LogMessage dataText({" : Данные"});
    WriteLog({prefixText(slot), dataText});
    table_.restartCountDown(slot);
    const int target = table_.forwardSlotFor(slot);
    if (target >= 0)
        SendToModem(table_.slot(target).handle, p.raw);
    // Forwarding may have dropped a stalled peer, never this slot; still, look again.
    if (table_.slot(slot).tcpPort != 0)
        ModemToTcpClients(slot, p.payload);
    if (table_.slot(slot).comNumber > 0)
        ModemToComPort(slot, p.payload);
}

void TServerKMX::Timer1Timer()
{
    for (const ModemTable::Expired& e : table_.Timer1Tick())
        endConnection(e.handle, e.identified ? CloseReason::KeepAlive : CloseReason::NotIdentified);
    checkComPairs();
}

void TServerKMX::ModemPortClientDisconnect(std::uint32_t handle)
{
    endConnection(handle, CloseReason::PeerClosed);
}

void TServerKMX::ModemPortClientError(std::uint32_t handle, int error)
{
    ModemConnection* conn = connectionOf(handle);
    if (!conn)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // The peer closed or reset the connection; the disconnect event does the rest.
        WriteLog(conn->remoteAddress() + " : объект закрыл соединение!");
        return;
    }
    endConnection(handle, CloseReason::Error);
}

void TServerKMX::DropModem(std::uint32_t handle)
{
    endConnection(handle, CloseReason::Dropped);
}

void TServerKMX::endConnection(std::uint32_t handle, CloseReason why)
{
    ModemConnection* conn = connectionOf(handle);
    if (conn) {
        if (conn->isClosing())
            return; // a close while this one runs (a socket event raised by it)
        conn->setClosing();
        endRefusals(conn);
        if (why == CloseReason::NotIdentified)
            WriteLog(conn->remoteAddress() + " : объект не представился за " +
                     std::to_string(ModemTable::kIdentifyTimeout) + " с, соединение закрыто");
    }
    // A slot may outlive its connection; it is freed all the same.
    const int slot = table_.findByHandle(handle);
    if (slot >= 0) {
        WriteLog(table_.slot(slot).imei + " : сброс параметров по умолчанию");
        ResetSlot(slot);
    }
    if (!conn)
        return;
    WriteLog(conn->remoteAddress() + " : объект отключен!");
    connections_.erase(handle);
    // Signals first: the abort must not come back here as a disconnect event.
    conn->socket()->disconnect(this);
    conn->socket()->abort();
    conn->deleteLater();
}

void TServerKMX::ResetSlot(int slot)
{
    table_.clearSlot(slot);
    if (LocalTcpPort* t = tcpPortOf(slot)) {
        WriteLog("Закрытие TCP порта " + std::to_string(t->port()));
        t->close();
        t->setPort(0);
    }
    if (SlotComPort* c = comPortOf(slot)) {
        WriteLog("Закрытие COM порта " + c->portName().toStdString());
        c->close();
    }
}

void TServerKMX::SendToModem(std::uint32_t handle, ByteView bytes)
{
    ModemConnection* conn = connectionOf(handle);
    if (!conn)
        return;
    if (conn->send(bytes) == ModemConnection::SendResult::Dropped && conn->takeOverflowNotice()) {
        const int slot = slotOf(*conn);
        WriteLog((slot >= 0 ? prefix(slot) : conn->remoteAddress()) +
                 " : Модем не принимает данные, данные для него отбрасываются");
    }
}

} // namespace kmx
