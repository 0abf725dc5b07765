#pragma once
// One link session with a modem, shared by the window and kmxcfg: the start-up (presence
// check, device monitor, search), the ticks that drive the receive path, the search, the
// poll and the watch of operations, and the device commands. The owner supplies the
// transport, the port list, the view and the configuration editor; everything runs on the
// main thread and nothing blocks.
//
// Timers, running from start() to stop():
//   every 10 ms   onQuietTick()     quiet-time receive detection, then the poll
//   every 1000 ms onSearchTick()    presence refresh, the search (one port per tick), then
//                                   the firmware time-out
//   every 200 ms  onProgressTick()  the watch of an operation (only while one is watched)
// The window routes them through its own handlers (setTimerHandlers); tests call the tick
// methods directly.
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "configurator/config/configimage.h"
#include "device_link.h"
#include "firmware_update.h"
#include "monitoring_record.h"
#include "operation_watch.h"

namespace kmx
{

namespace config
{
class BackupStore;
}
class ConfigurationEditor;
class UdevMonitor;

// The last user operation, as the menu sets it before it starts one.
enum UserOperation : int {
    NoOperation = -1,
    ReadOperation = 10,
    WriteOperation = 20,
    RestartOperation = 40
};

// What may go out only with the technician's consent when the modem may not be the one
// meant (a modem that dialed in).
enum class SendConsent : std::uint8_t { ConfigurationWrite, Password };

class LinkSession
{
public:
    LinkSession(SerialTransport& transport, PortEnumerator& ports, DeviceLinkView& view,
                const LanguageFile& lang, ConfigurationEditor& editor);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    DeviceLink& link() { return link_; }
    DeviceLinkView& view() { return view_; }
    const LanguageFile& lang() const { return lang_; }
    // The firmware update (the firmware page and kmxcfg flash).
    FirmwareUpdate& firmware() { return firmware_; }
    const FirmwareUpdate& firmware() const { return firmware_; }
    LinkState& state() { return link_.state(); }
    const LinkState& state() const { return link_.state(); }

    // --- Start-up and ticks -----------------------------------------------------------
    // Starts with the remembered port: device monitor (when asked), presence check, search
    // on, timers running.
    void start(const std::string& portName, bool watchDevices = true);
    // Timers and device monitor stopped, port closed.
    void stop();
    // Replaces what the timers call (the window's named handlers call the tick methods).
    void setTimerHandlers(std::function<void()> quiet, std::function<void()> search,
                          std::function<void()> progress);

    void onQuietTick();
    void onSearchTick();
    void onProgressTick();
    // The poll's part of the 10 ms tick: event log and monitoring record every 50 ticks
    // (244 on a remote link) while a modem is connected.
    void pollOnce();

    // --- The link kind: the one place that tells the serial link from a remote one ------
    bool remoteLink() const { return link_.remoteActive(); }
    // 10 ms ticks between two polls.
    int pollPeriod() const { return remoteLink() ? 244 : 50; }
    // 200 ms ticks an operation may wait for its final answer.
    int operationLimit() const { return remoteLink() ? 50 : 15; }

    // --- The watch of an operation (the message panel's progress page) ----------------
    void progressStart(unsigned value, unsigned total, const std::string& text);
    // Ends the watch and clears the operation flag; the view shows `text` unless "0".
    void progressEnd(const std::string& text);
    const OperationWatch& watch() const { return watch_; }
    bool progressTimerActive() const { return progressTimer_.isActive(); }
    bool operationFlag() const { return operationFlag_; }
    void clearOperationFlag() { operationFlag_ = false; }

    // --- Operations ---------------------------------------------------------------------
    // The menu's commands: each sets the last user operation, then runs it.
    void startRead();
    void startWrite();
    void startRestart();
    // The restart command alone, the port left open for its answer (kmxcfg reset: a modem
    // protected by a password refuses it with status 4 and does not restart).
    void requestRestart(std::uint8_t mode);
    UserOperation lastUserOperation() const { return lastOperation_; }
    void ReadFromDevice();
    void LoadToDevice();
    void RepeatUserOperation();
    // '?' the modem asks for its password, '0' it refused it, '1' it accepted it.
    void GetPassword(char code);
    // Command 0x25 with the low 16 bits of `password` (the password page's "OK"). False when
    // the consent check said no: nothing was sent and the operation has ended.
    bool sendPassword(std::int64_t password);

    // Asked before a configuration write or a password goes out (the remote session asks
    // about a modem that dialed in); false: nothing is sent and the operation ends with a
    // message. One yes covers the rest of that operation: its backup read, the stored
    // password, the repeat once the password was taken. Empty: everything goes.
    void setSendCheck(std::function<bool(SendConsent)> check) { sendCheck_ = std::move(check); }
    // The consent given is void (another modem is served).
    void withdrawConsent() { consentGiven_ = false; }
    // Opens the transparent channel through the modem's port `portIndex` (0 GSM ... 4 RF2)
    // at `baud` limited to 9600..115200; returns the rate sent.
    std::int64_t openTransparentChannel(int portIndex, std::int64_t baud);
    // One event of the modem's log into the view's log, stamped with the local time.
    void Log_decode(std::uint8_t code);

    // The stored password of a modem by its IMEI, 0 when none (the settings file; kmxcfg
    // --password).
    void setPasswordLookup(std::function<std::uint32_t(const std::string& imei)> lookup)
    {
        passwordLookup_ = std::move(lookup);
    }
    // Told when a read, write or password exchange has ended: ok, and the message shown.
    // Scripting uses it; the window needs none.
    void setOperationEndHook(std::function<void(bool ok, const std::string& message)> hook)
    {
        operationEnd_ = std::move(hook);
    }
    // Told every event of the modem's log as it is added (code, text); scripting uses it.
    void setEventHook(std::function<void(std::uint8_t code, const std::string& text)> hook)
    {
        eventHook_ = std::move(hook);
    }
    // The local time of day in seconds for the log lines (tests fix it).
    void setClock(std::function<std::uint32_t()> clock) { clock_ = std::move(clock); }

    // --- Backups before a write ------------------------------------------------------------
    // Before every write the modem's configuration is saved in `store`: read from the modem
    // first, unless it was read on this connection and nothing was written since. A write
    // whose backup cannot be made is not started (the message says why). Null: writes go
    // without a backup.
    void setBackupStore(const config::BackupStore* store) { backups_ = store; }
    // The backup made for the write that runs or ran last; empty when none.
    const std::string& lastBackup() const { return lastBackup_; }

    const monitoring::RecordBuffer& monitoringRecord() const { return record_; }
    // Monitoring records taken since the start: tells a record of the present connection
    // from one an earlier modem left behind.
    std::uint64_t recordsReceived() const { return recordsReceived_; }
    // Polls without a monitoring record after which the record shown counts as old.
    static constexpr int kStalePolls = 3;
    bool monitoringStale() const { return recordStale_; }
    int pollCountdown() const { return pollCountdown_; }

private:
    void registerAnswers();
    void markRecordStale();
    void readAnswer(ByteView payload);
    void writeAnswer(ByteView payload);
    void passwordAnswer(ByteView payload);
    void eventLogAnswer(ByteView payload);
    void selfTestAnswer(ByteView payload);
    void transparentAnswer(ByteView payload);
    void sendBlock(std::uint8_t block);
    void watchOperation(int messageNumber);
    void watchOperationText(const std::string& text);
    // The write itself, once the backup is made.
    void beginWrite();
    // True when the write may start now; otherwise the backup read runs or the write was
    // refused.
    bool backupBeforeWrite();
    void backupReadAnswer(ByteView payload);
    bool saveBackup(const config::ConfigImage& image);
    // The write refused for want of a backup, with the reason.
    void backupFailed(const std::string& reason);
    std::string backupText(const char* key, const char* fallback, const std::string& arg) const;
    void operationEnded(bool ok, const std::string& message);
    // A menu command begins: its operation, and no consent yet unless it is the repeat.
    void beginUserOperation(UserOperation operation);
    // True when `what` may go out now; otherwise the operation has ended.
    bool consentTo(SendConsent what);
    std::string message(int n) const;

    DeviceLink link_;
    DeviceLinkView& view_;
    const LanguageFile& lang_;
    ConfigurationEditor& editor_;
    QTimer quietTimer_;
    QTimer searchTimer_;
    QTimer progressTimer_;
    std::function<void()> quietHandler_;
    std::function<void()> searchHandler_;
    std::function<void()> progressHandler_;
    std::unique_ptr<UdevMonitor> devices_;

    OperationWatch watch_;
    bool operationFlag_ = false;
    int pollCountdown_ = 0; // kept across connections
    UserOperation lastOperation_ = NoOperation;
    bool passwordRepeated_ = false; // the running operation is the repeat after a password
    bool repeating_ = false;        // RepeatUserOperation is starting the repeat
    bool consentGiven_ = false;     // the send check said yes for the running operation
    std::function<bool(SendConsent)> sendCheck_;
    std::uint64_t recordsReceived_ = 0;
    monitoring::RecordBuffer record_{};
    std::function<std::uint32_t(const std::string&)> passwordLookup_;
    std::function<void(bool, const std::string&)> operationEnd_;
    std::function<std::uint32_t()> clock_;
    std::function<void(std::uint8_t, const std::string&)> eventHook_;
    const config::BackupStore* backups_ = nullptr;
    bool backupReading_ = false;        // the blocks now read are the backup's
    int backupNextBlock_ = 0;           // the block the backup read waits for
    config::ConfigImage backupImage_{}; // the modem's configuration as the backup reads it
    config::ConfigImage modemImage_{};  // what the modem held at the last read ...
    bool modemImageKnown_ = false;      // ... still so: no write since, same connection
    std::string modemImageImei_;
    std::string lastBackup_;
    int pollsSinceRecord_ = 0;       // polls sent since the last monitoring record
    bool recordShown_ = false;       // a record has been shown since the start
    bool recordStale_ = false;       // the record shown is old (the view was told)
    FirmwareUpdate firmware_{*this}; // last: it registers its answers on the link
};

} // namespace kmx
