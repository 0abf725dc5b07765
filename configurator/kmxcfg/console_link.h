#pragma once
// The link session as kmxcfg runs it: the window's own session (search, poll, operations)
// with a console view, a configuration kept in memory and the options every device
// command shares (--port, --timeout, --password, --lang, --verbose).
#include <QCoreApplication>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "configurator/devicelink/configuration_editor.h"
#include "configurator/devicelink/device_link_view.h"
#include "configurator/devicelink/link_session.h"
#include "configurator/devicelink/qt_serial_transport.h"
#include "configurator/devicelink/system_ports.h"
#include "configurator/net/remote/remote_view.h"
#include "configurator/shell/lang/language_file.h"

namespace kmx
{
class DailyLog;
class QtRemoteListener;
class RemoteConfig;
} // namespace kmx

namespace kmxcfg
{

struct LinkOptions {
    std::string port;
    std::optional<std::uint16_t> listen; // the remote port a modem dials in to
    std::string allow;                   // --allow: the networks that may call, CIDR
    double timeout = 10;                 // seconds the search may take
    std::optional<std::int64_t> password;
    bool russian = false;
    bool verbose = false;
    // --yes: with --listen, a write or a password goes to a modem that reported no IMEI.
    bool yes = false;
};

// Takes the shared option at args[i] (and its value); false when it is none of them.
// `problem` is set when it is one of them but its value is wrong.
bool takeLinkOption(const Args& args, std::size_t& i, LinkOptions& options, std::string& problem);
// What is wrong with the modem's whereabouts: neither --port nor --listen, or both. Empty
// when exactly one is given.
std::string linkTargetProblem(const LinkOptions& options);

class ConsoleLink : public kmx::DeviceLinkView,
                    public kmx::ConfigurationEditor,
                    public kmx::RemoteView
{
public:
    explicit ConsoleLink(const LinkOptions& options);
    ~ConsoleLink() override;

    kmx::LinkSession& session() { return *session_; }
    const kmx::LanguageFile& lang() const { return lang_; }
    const LinkOptions& options() const { return options_; }
    // Where the modem is: its port, or the address it dialed in from.
    std::string modemPlace() const;

    // Searches as the window does until a modem in application mode is connected (or, with
    // operationOnBootloader, a bootloader answers; with --listen: opens the remote port and
    // waits for a modem to dial in), then runs `operation` once (when given) and the event
    // loop until quit(). Returns false when no modem answered within the time-out (the
    // reason is printed).
    bool run(const std::function<void()>& operation);
    // Ends the run with `status`; later calls change nothing (an answer the modem sent
    // twice ends its operation twice).
    void quit(int status);
    bool quitting() const { return quitting_; }
    int status() const { return status_; }

    // What the commands watch.
    std::function<void(const kmx::monitoring::RecordBuffer&)> onRecord;
    std::function<void(const std::string&)> onLogLine;
    std::function<void(std::uint8_t version, std::uint8_t hardware)> onBootloader;
    std::function<void()> onModemAccepted; // every acceptance, the first one included
    std::function<void(const std::string&)> onMessage;
    std::function<void(int percent)> onFirmwareProgress;
    std::function<bool(const std::string&)> onQuestion;
    std::function<void()> onConnectionEnded; // the modem went away (or was let go)
    bool operationOnBootloader = false;
    // The whole run, operation included, ends within --timeout (read, write, reset); a
    // flash has limits of its own and monitor runs until it is stopped.
    bool wholeRunLimited = true;
    // The operation waits for the first monitoring record (a few seconds at most) on the
    // serial link too: a backup is named by the IMEI the record carries.
    bool operationAfterRecord = false;

    // DeviceLinkView
    void ButtonEnabled(bool connected) override;
    void SelectPage(int) override {}
    void enableFirmwareMenu() override {}
    void setDeviceCaption(const std::string& text) override;
    void clearMonitoringGrid() override {}
    void MessageShow(const std::string& text) override;
    void ProgressStart(int, int, const std::string&) override {}
    void ProgressEnd(const std::string& text) override;
    bool traceVisible() const override { return options_.verbose; }
    void appendTrace(const std::string& line) override;
    void showPasswordPage() override {}
    void appendLog(const std::string& line) override;
    void showMonitoring(const kmx::monitoring::RecordBuffer& record) override;
    void setFirmwareProgress(int percent) override;
    bool askQuestion(const std::string& text) override;

    // ConfigurationEditor: the blocks as read, or built from `params` for a write (as the
    // window builds them from its controls).
    kmx::config::ConfigImage& image() override { return image_; }
    bool buildImage() override;
    kmx::config::ParamSet* params = nullptr;
    void applyMainBlock() override {}
    void applyModbusBlock() override {}

    // RemoteView: the state line with --verbose; a port closed under a running command (the
    // modem went) ends it.
    void showServerState(const std::string& text) override;
    void serverOpened(bool open) override;
    // The caller line on standard error; a modem that reported no IMEI is refused unless --yes.
    bool confirmSend(const kmx::RemoteCaller& caller, const std::string& question) override;

private:
    bool openRemotePort();

    LinkOptions options_;
    int argc_ = 1;
    char name_[8] = "kmxcfg";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_;
    kmx::LanguageFile lang_;
    kmx::SystemPorts ports_;
    kmx::QtSerialTransport transport_;
    kmx::config::ConfigImage image_;
    std::unique_ptr<kmx::LinkSession> session_;
    std::unique_ptr<kmx::DailyLog> log_;
    std::unique_ptr<kmx::QtRemoteListener> listener_;
    std::unique_ptr<kmx::RemoteConfig> remote_;
    std::string allowProblem_; // a RemoteAllow setting that is no list of networks
    bool remoteWasOpen_ = false;
    std::string bootloaderFound_; // why a command that needs the application cannot run
    static constexpr int kRecordWaitMs = 3000;
    std::function<void()> recordHook_; // a remote operation waiting for the first record
    int status_ = 1;
    bool quitting_ = false;
};

// Why the day's trace file in `folder` cannot be written; empty when it can.
std::string traceProblem(const std::string& folder);

// "kmxcfg read: text" on standard error.
void printError(const std::string& command, const std::string& text);

} // namespace kmxcfg
