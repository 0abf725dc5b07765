// Port bridging: each modem's local TCP listener and its end of a virtual COM pair.
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <sys/stat.h>

#include "common/comdir.h"
#include "server/bridges/localtcpport.h"
#include "server/bridges/slotcomport.h"
#include "server/packet/modempacket.h"
#include "tserverkmx.h"

namespace kmx
{

namespace
{
// The texts of the relayed packets' lines, converted for the log once.
const LogMessage& sentToTcpText()
{
    // Each text is built on the first call and kept for the program's life, so relaying a packet
    // converts none of them again.
    static const LogMessage text({" : Отправлены данные на TCP порт "});
    return text;
}
const LogMessage& sentFromTcpText()
{
    static const LogMessage text({" : Отправлены данные с TCP порта "});
    return text;
}
const LogMessage& slotIndexText()
{
    static const LogMessage text({". Индекс в структуре "});
    return text;
}
const LogMessage& searchText()
{
    static const LogMessage text({"Поиск TCP порта "});
    return text;
}
const LogMessage& inTableText()
{
    static const LogMessage text({" в структуре"});
    return text;
}

// A number's decimal text without a string of its own.
class DecimalText
{
public:
    // to_chars writes no terminating NUL, and 24 bytes hold any long long with its sign. The
    // returned view points into buf_, so it lasts only as long as the object; a temporary is fine
    // inside the one WriteLog call it appears in.
    explicit DecimalText(long long value)
        : size_(static_cast<std::size_t>(std::to_chars(buf_, buf_ + sizeof buf_, value).ptr - buf_))
    {
    }
    operator std::string_view() const { return {buf_, size_}; }

private:
    char buf_[24];
    std::size_t size_;
};
} // namespace

namespace
{
// stat follows links, so a link to a vanished terminal fails here, and one to a regular file or
// folder gives false; only a character device counts.
bool leadsToDevice(const QString& path)
{
    struct stat st {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}
} // namespace

QString TServerKMX::comPortPath(int n) const
{
    // For n = 5 the path is the pair folder followed by /COM5S.
    return comFolder_ + QStringLiteral("/COM%1S").arg(n);
}

Expected<void> TServerKMX::comFolderTrusted()
{
    // Looked at on every use: the folder may be replaced while the service runs.
    const auto trusted = trustedComPairFolder(QFile::encodeName(comFolder_).toStdString());
    // The flag is cleared only by ServiceStart, so a folder refused many times gives one log line
    // per start, while every call still fails.
    if (!trusted && !comFolderRefusalLogged_) {
        comFolderRefusalLogged_ = true;
        WriteLog("Папка пар COM портов не используется: " + trusted.error());
    }
    if (!trusted)
        return Failure{trusted.error()};
    return {};
}

Expected<void> TServerKMX::openComPort(SlotComPort* port)
{
    if (auto trusted = comFolderTrusted(); !trusted)
        return trusted;
    // The folder and the device are checked on every open, not only when the port object was set
    // up.
    if (!leadsToDevice(port->path()))
        return Failure{port->path().toStdString() + ": not a device"};
    return port->open();
}

bool TServerKMX::ComPortInSystem(int n)
{
    if (!comFolderTrusted())
        return false;
    // The pair tool keeps COMN and COMNS as links to live pseudo-terminals; a link whose
    // terminal is gone does not count, nor one that leads to anything but a device (in a
    // shared pair folder another member of its group made it).
    return leadsToDevice(comPortPath(n));
}

void TServerKMX::checkComPairs()
{
    for (int slot = 0; slot < ModemTable::kSlots; ++slot) {
        SlotComPort* c = comPortOf(slot);
        const ModemSlot& s = table_.slot(slot);
        // Skipped: slots without a COM object, free slots, slots whose comNumber is not positive
        // (CreateCOMPort stores -1 then), ports that leadsElsewhere() does not report, and pairs
        // not present now as devices.
        if (!c || s.isFree() || s.comNumber <= 0 || !c->leadsElsewhere() ||
            !ComPortInSystem(s.comNumber))
            continue;
        const std::string name = c->portName().toStdString();
        WriteLog(prefix(slot) + " : COM порт " + name +
                 ": пара COM портов создана заново, порт открывается заново");
        // A failed reopen writes no further line; the port stays closed until a later check or
        // ModemToComPort tries again.
        c->close();
        if (openComPort(c))
            WriteLog(prefix(slot) + " : COM порт " + name + " открыт");
    }
}

Expected<void> TServerKMX::CreateTCPPort(int slot)
{
    // A settings file that cannot be read counts as empty, which gives no tcpport and so a
    // failure.
    const auto settings = ini_.load();
    return CreateTCPPort(slot, settings ? *settings : IniDocument{});
}

Expected<void> TServerKMX::CreateTCPPort(int slot, const IniDocument& settings)
{
    ModemSlot& s = table_.slot(slot);
    const long long value = settings.readInteger(modemSection(s.imei), "tcpport", 0);
    // Only 1 to 65535 is a port: 0, negatives and 70000 all become 0 and fail without touching the
    // slot's listener.
    const auto port = static_cast<quint16>(value > 0 && value <= 0xFFFF ? value : 0);
    if (port == 0)
        return Failure{"no tcpport for " + modemSection(s.imei)};
    // A reference into tcpPorts_, so the listener made below is kept in the slot's entry and
    // reused on the next call.
    LocalTcpPort*& t = tcpPorts_[static_cast<std::size_t>(slot)];
    if (t) {
        if (t->isActive())
            t->close();
        WriteLog(prefix(slot) + " : Переоткрытие TCP порта " + std::to_string(port));
    } else {
        WriteLog(prefix(slot) + " : Создание TCP порта " + std::to_string(port));
        t = new LocalTcpPort(slot, this);
        connect(t, &LocalTcpPort::clientRead, this, &TServerKMX::ReadDataFromTCPPort);
        t->listener().setGuardLog(t->objectName().toStdString(),
                                  [this](const std::string& line) { WriteLog(line); });
    }
    // The slot's new port is recorded before the open, even if the open then fails.
    s.tcpPort = port;
    t->setPort(port);
    t->setTag(slot);
    if (auto opened = t->open(tcpBind_); !opened)
        return opened;
    WriteLog(prefix(slot) + " : Открыт TCP порт " + std::to_string(port) + ". Индекс в структуре " +
             std::to_string(slot));
    return {};
}

Expected<void> TServerKMX::CreateCOMPort(int slot)
{
    const auto settings = ini_.load();
    return CreateCOMPort(slot, settings ? *settings : IniDocument{});
}

Expected<void> TServerKMX::CreateCOMPort(int slot, const IniDocument& settings)
{
    ModemSlot& s = table_.slot(slot);
    // The default is -1 and the range is 1 to 32767: anything else is stored as -1 in comNumber
    // before failing, so checkComPairs then skips the slot.
    const long long value = settings.readInteger(modemSection(s.imei), "comport", -1);
    const int n = (value > 0 && value <= 0x7FFF) ? static_cast<int>(value) : -1;
    s.comNumber = static_cast<std::int16_t>(n);
    if (n <= 0)
        return Failure{"no comport for " + modemSection(s.imei)};
    const std::string num = std::to_string(n);
    SlotComPort*& c = comPorts_[static_cast<std::size_t>(slot)];
    if (!c) {
        // "СOM" begins with the Cyrillic letter Es in these lines, as the log always had it.
        WriteLog(prefix(slot) + " : Создание объекта COM порта СOM" + num);
        c = new SlotComPort(slot, this);
        connect(c, &SlotComPort::rxChar, this, &TServerKMX::ComPortRxChar);
    }
    // Closed on every call, also for a fresh object, before it is pointed at COM<n>S in the pair
    // folder.
    c->close();
    c->setTag(slot);
    c->setPort(QStringLiteral("COM%1S").arg(n), comPortPath(n));
    // Once the port name is set the call succeeds, whether or not the pair exists or opens; those
    // cases are only logged.
    if (ComPortInSystem(n)) {
        WriteLog(prefix(slot) + " : Открытие COM порта СOM" + num);
        if (openComPort(c))
            WriteLog(prefix(slot) + " : COM порт " + c->portName().toStdString() + " открыт");
    } else {
        WriteLog(prefix(slot) + " : COM порт СOM" + num + " отсутствует в системе");
    }
    return {};
}

void TServerKMX::ModemToTcpClients(int slot, ByteView payload)
{
    LocalTcpPort* t = tcpPortOf(slot);
    // A slot without a listener gets one from the settings file; an inactive one is reopened on
    // its stored port. Either failure is dropped here and caught by the check below, which also
    // skips sending when no client is connected.
    if (!t)
        CreateTCPPort(slot);
    else if (!t->isActive())
        t->open(tcpBind_);
    t = tcpPortOf(slot);
    if (!t || !t->isActive() || t->clientCount() == 0)
        return;
    std::vector<StreamSocket*> cutOff;
    // sendToClients fills cutOff with the clients it disconnected for not taking data; each gets
    // its own line before the line for the packet.
    t->sendToClients(payload, cutOff);
    for (const StreamSocket* client : cutOff)
        WriteLog(prefix(slot) + " : Клиент TCP порта " + std::to_string(t->port()) + " (" +
                 client->peerAddress().toString().toStdString() + ":" +
                 std::to_string(client->peerPort()) + ") не принимает данные и отключен");
    WriteLog({prefixText(slot), sentToTcpText(), LogPart::ascii(DecimalText(t->port()))});
}

void TServerKMX::ModemToComPort(int slot, ByteView payload)
{
    SlotComPort* c = comPortOf(slot);
    if (!c) {
        WriteLog(prefix(slot) + " : Объект COM порта не создан");
        // CreateCOMPort leaves the entry null when the settings give no comport, so the pointer is
        // fetched again below.
        CreateCOMPort(slot);
    } else if (!c->isOpen()) {
        WriteLog(prefix(slot) + " : COM порт " + c->portName().toStdString() + " не открыт");
        if (openComPort(c))
            WriteLog(prefix(slot) + " : COM порт " + c->portName().toStdString() + " открыт");
    }
    c = comPortOf(slot);
    // A failed send is logged only when takeOverflowNotice() returns true; otherwise nothing is
    // written for it.
    if (c && SendToCOMPort(c, payload))
        WriteLog(prefix(slot) + " : Отправлены данные на COM порт " + c->portName().toStdString());
    else if (c && c->takeOverflowNotice())
        WriteLog(prefix(slot) + " : COM порт " + c->portName().toStdString() +
                 " не принимает данные, данные для него отбрасываются");
}

bool TServerKMX::SendToCOMPort(SlotComPort* port, ByteView bytes)
{
    return port && port->isOpen() && port->write(bytes);
}

void TServerKMX::ReadDataFromTCPPort(LocalTcpPort* sender, StreamSocket* client)
{
    Q_UNUSED(sender);
    std::uint8_t buf[ModemPacket::kMaxPayload];
    Bytes& packet = clientPacket_; // kept: no allocation per read
    // One read takes at most 1020 bytes, so each packet fits what the modem reads at once;
    // reads go on until the socket is empty (a read that does not fill the buffer).
    qint64 n = sizeof buf;
    // n starts at the buffer size, so the loop runs at least once. For example, 2500 waiting bytes
    // are read as 1020, 1020 and 460, giving three packets, and the short read ends the loop.
    while (n == static_cast<qint64>(sizeof buf)) {
        n = client->read(buf, sizeof buf);
        if (n <= 0)
            return;
        packet.clear();
        ModemPacket::appendTo(packet, PacketData, ByteView(buf, static_cast<std::size_t>(n)));
        const quint16 port = client->localPort();
        const DecimalText portText(port);
        WriteLog({searchText(), LogPart::ascii(portText), inTableText()});
        const int slot = table_.findByTcpPort(port);
        // A port that no slot owns drops this chunk, and the loop goes on reading.
        if (slot < 0)
            continue;
        WriteLog({prefixText(slot), sentFromTcpText(), LogPart::ascii(portText), slotIndexText(),
                  LogPart::ascii(DecimalText(slot))});
        SendToModem(table_.slot(slot).handle, packet);
    }
}

void TServerKMX::ComPortRxChar(SlotComPort* sender, qint64 count)
{
    Q_UNUSED(count);
    // Every byte read goes to the modem, in packets of at most 1020 bytes.
    Bytes packet;
    // Reads until the port is closed or reports nothing waiting; the count the signal carries is
    // not used, and an empty read ends it.
    while (sender->isOpen() && sender->bytesWaiting() > 0) {
        const QByteArray chunk = sender->read(static_cast<qint64>(ModemPacket::kMaxPayload));
        if (chunk.isEmpty())
            return;
        packet.clear();
        ModemPacket::appendTo(packet, PacketData,
                              ByteView(reinterpret_cast<const std::uint8_t*>(chunk.constData()),
                                       static_cast<std::size_t>(chunk.size())));
        const int slot = sender->tag();
        // A tag outside the table sends nothing, but the bytes are still read and so discarded.
        if (slot >= 0 && slot < ModemTable::kSlots)
            SendToModem(table_.slot(slot).handle, packet);
    }
}

} // namespace kmx
