#pragma once
// The service module: owns the modem listener, the one-second keep-alive timer, the
// modem table with each slot's local TCP listener and COM port, the settings read at
// every start, and the daily log. Everything runs on one event-loop thread, which
// serialises every access to the table.
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/bytes.h"
#include "common/dailylog.h"
#include "common/expected.h"
#include "common/inifile.h"
#include "common/localclock.h"
#include "common/secrets.h"
#include "server/eventloop/guardedtcpserver.h"
#include "server/packet/modempacketreader.h"
#include "server/service/serversettings.h"
#include "server/sessions/modemtable.h"

namespace kmx
{

class DispatcherHandler;
class LocalTcpPort;
class ModemConnection;
class ServiceDispatcherBackend;
class SlotComPort;
class StreamSocket;

class TServerKMX : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kSettingsFileName = "Server_Velmora_KMX_232(485).ini";
    static constexpr const char* kKeyFileName = "Server_Velmora_KMX_232(485).key";

    // homeFolder holds the settings file, its key file and the Log folder;
    // comFolder is the pair folder of the virtual COM pairs.
    TServerKMX(const QString& homeFolder, const QString& comFolder, QObject* parent = nullptr);
    ~TServerKMX() override;

    // Life cycle. The service is started (also when a listener failed) or stopped. A start
    // fails, and changes nothing, when the settings file exists but cannot be read; the
    // error says why. A stop always reports true.
    Expected<void> ServiceStart();
    bool ServiceStop();
    // Where a start reports each listener that did not open (besides the log), one text
    // naming the port, its address and the system's reason: standard error in the program.
    void setProblemReport(std::function<void(const std::string&)> report)
    {
        problemReport_ = std::move(report);
    }
    void WriteLog(std::string_view utf8Message);
    // A line of several parts, built in place.
    void WriteLog(std::initializer_list<std::string_view> utf8Parts) { log_.WriteLog(utf8Parts); }
    // A line of parts converted beforehand (the lines of every relayed packet).
    void WriteLog(std::initializer_list<LogPart> parts) { log_.WriteLog(parts); }

    // Modem sessions.
    void ModemPortAccept();
    void ModemPortClientRead(std::uint32_t handle);
    void ModemPortClientDisconnect(std::uint32_t handle);
    void ModemPortClientError(std::uint32_t handle, int error);
    void Timer1Timer();
    void ResetSlot(int slot);
    void DropModem(std::uint32_t handle);
    int FindSlotByImei(const std::string& imei) const { return table_.FindSlotByImei(imei); }
    void SendToModem(std::uint32_t handle, ByteView bytes);

    // Port bridging. The slot's keys are read from `settings`, the settings file as the
    // identification left it; without it the file is read. The TCP port fails when the
    // slot has none or it cannot listen; the COM port object fails only when the slot has
    // no COM port (a port missing from the system, or one that does not open, is logged).
    Expected<void> CreateTCPPort(int slot);
    Expected<void> CreateTCPPort(int slot, const IniDocument& settings);
    Expected<void> CreateCOMPort(int slot);
    Expected<void> CreateCOMPort(int slot, const IniDocument& settings);
    void ReadDataFromTCPPort(LocalTcpPort* sender, StreamSocket* client);
    void ComPortRxChar(SlotComPort* sender, qint64 count);
    bool SendToCOMPort(SlotComPort* port, ByteView bytes);
    bool ComPortInSystem(int n);
    // Once a second: a modem's COM port whose pair was made anew (its link leads to another
    // terminal) or whose terminal went away is opened again, with a log line.
    void checkComPairs();

    // For the dispatcher side and for tests.
    const ModemTable& table() const { return table_; }
    const ServerSettings& settings() const { return settings_; }
    IniFile& settingsFile() { return ini_; }
    const SecretStore& secrets() const { return secrets_; }
    DailyLog& log() { return log_; }
    QString homeFolder() const { return home_; }
    QString comFolder() const { return comFolder_; }
    DispatcherHandler& dispatcher() { return *dispatcher_; }
    bool modemPortActive() const { return modemPort_.isListening(); }
    quint16 modemPortNumber() const { return modemPort_.serverPort(); }
    int modemConnectionCount() const { return static_cast<int>(connections_.size()); }
    LocalTcpPort* tcpPortOf(int slot) const { return tcpPorts_[static_cast<std::size_t>(slot)]; }
    SlotComPort* comPortOf(int slot) const { return comPorts_[static_cast<std::size_t>(slot)]; }

    static std::string modemSection(const std::string& imei) { return "Modem" + imei; }
    // An IMEI names a settings-file section only without ']', control characters and
    // outer blanks: any other would be read back under another name.
    static bool imeiNamesASection(const std::string& imei);

    // The clock of the last packet time: local seconds since 1970 (common/localclock.h).
    using SecondsClock = std::function<std::int64_t()>;
    void setClock(SecondsClock clock) { clock_ = std::move(clock); }

private:
    void closeModemPort();
    void handlePacket(ModemConnection& conn, const ModemPacketReader::Packet& p);
    void ModemIdentify(ModemConnection& conn, int slot, ByteView payload);
    // A refusal of what a connection sent, logged once per run of identical ones.
    void refuse(ModemConnection* conn, const std::string& line);
    void endRefusals(ModemConnection* conn);
    void ModemData(int slot, const ModemPacketReader::Packet& p);
    void ModemToTcpClients(int slot, ByteView payload);
    void ModemToComPort(int slot, ByteView payload);
    // Why a modem connection ends. Every path ends it through endConnection.
    enum class CloseReason {
        PeerClosed,    // the modem closed it
        Error,         // a socket error other than the peer's close
        KeepAlive,     // no packet for twice the modem's K
        NotIdentified, // no identification within 60 seconds of the accept
        Dropped,       // DropModem: the dispatcher changed the modem's parameters
        Takeover,      // another connection identified with the same IMEI
        PortClosed,    // the modem listener closes (start and stop)
    };
    // Ends a modem connection, once: the reason's own line if it has one, the slot's
    // "сброс параметров по умолчанию" line and its reset (bridges closed), the connection's
    // "объект отключен!" line, and the connection closed and released. A handle without a
    // connection still frees its slot; a second call, also one raised from within the
    // first, does nothing.
    void endConnection(std::uint32_t handle, CloseReason why);
    // How the slot's log lines begin: its remote address, " : " and its IMEI.
    const std::string& prefix(int slot) const { return table_.slot(slot).logPrefix; }
    ModemConnection* connectionOf(std::uint32_t handle) const;
    // The same, converted for the log (the lines of every relayed packet).
    LogPart prefixText(int slot) const { return table_.slot(slot).logPrefixText; }
    // The connection's slot without a walk of the table, or -1 when it has none.
    int slotOf(const ModemConnection& conn) const;
    QString comPortPath(int n) const;
    // Fails, with one log line per start, when the pair folder is not this user's own.
    Expected<void> comFolderTrusted();
    Expected<void> openComPort(SlotComPort* port);
    static std::int64_t monotonicSecondsNow();

    QString home_;
    QString comFolder_;
    IniFile ini_;
    SecretStore secrets_;
    DailyLog log_;
    ServerSettings settings_;
    SecondsClock clock_ = localSecondsNow;
    QHostAddress tcpBind_;

    GuardedTcpServer modemPort_;
    std::unique_ptr<ServiceDispatcherBackend> dispatcherBackend_;
    std::unique_ptr<DispatcherHandler> dispatcher_;
    QTimer timer1_;
    ModemTable table_;
    std::array<LocalTcpPort*, ModemTable::kSlots> tcpPorts_{};
    std::array<SlotComPort*, ModemTable::kSlots> comPorts_{};
    std::unordered_map<std::uint32_t, ModemConnection*> connections_;
    std::uint32_t lastHandle_ = 0;
    bool comFolderRefusalLogged_ = false;
    std::function<void(const std::string&)> problemReport_;
    Bytes clientPacket_; // ReadDataFromTCPPort's packet under construction
};

} // namespace kmx
