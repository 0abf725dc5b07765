#pragma once
// The device link as the window runs it: the serial port, the port list (the machine's
// ports and KMX_PORTS), the link itself with its two timers, the device-change monitor, and
// the remote-configuration port (ConfServer) with its trace in the window's Log folder. The
// window is the link's view.
#include "configurator/devicelink/configuration_editor.h"
#include "configurator/devicelink/device_link_view.h"
#include "configurator/devicelink/link_session.h"
#include "configurator/devicelink/qt_serial_transport.h"
#include "configurator/devicelink/system_ports.h"
#include "configurator/net/remote/qt_remote_listener.h"
#include "configurator/net/remote/remote_config.h"
#include "configurator/net/remote/remote_view.h"
#include "configurator/shell/lang/language_file.h"

#include "common/dailylog.h"
#include "configurator/config/backupstore.h"

class TForm1;

class LinkHost : public kmx::DeviceLinkView, public kmx::ConfigurationEditor, public kmx::RemoteView
{
public:
    LinkHost(TForm1& form, const std::string& languageFilePath);

    kmx::DeviceLink& link() { return session_.link(); }
    kmx::LinkSession& session() { return session_; }
    kmx::LinkState& linkState() { return session_.state(); }
    kmx::RemoteConfig& remote() { return remote_; }
    // Where the modem's configuration is saved before every write.
    const kmx::config::BackupStore& backups() const { return backups_; }
    void setLanguage(const std::string& language) { lang_.setLanguage(language); }
    // Presence check, then the search, starting with the remembered port.
    void start(const std::string& portName);
    void stop();

    // Timer handlers (the window's Find_deviceTimer adds the network time-outs).
    void Timer1Timer() { session_.onQuietTick(); }
    void Find_deviceTimer()
    {
        session_.onSearchTick();
        remote_.onSearchTick();
    }

    // DeviceLinkView
    void ButtonEnabled(bool connected) override;
    void SelectPage(int index) override;
    void enableFirmwareMenu() override;
    void setDeviceCaption(const std::string& text) override;
    void clearMonitoringGrid() override;
    void MessageShow(const std::string& text) override;
    void ProgressStart(int value, int total, const std::string& text) override;
    void ProgressEnd(const std::string& text) override;
    bool traceVisible() const override { return false; }
    void appendTrace(const std::string&) override {}
    void showPasswordPage() override;
    void appendLog(const std::string& line) override;
    void showMonitoring(const kmx::monitoring::RecordBuffer& record) override;
    void showMonitoringStale(bool stale) override;
    void showFirmwareFile(const std::string& path,
                          const std::vector<kmx::monitoring::ControlText>& labels) override;
    void clearFirmwarePage() override;
    void setProgramFlashEnabled(bool enabled) override;
    void setFirmwareProgress(int percent) override;
    void setBootloaderVersion(const std::string& text) override;
    bool askQuestion(const std::string& text) override;

    // RemoteView
    void showServerState(const std::string& text) override;
    void serverOpened(bool open) override;
    bool confirmSend(const kmx::RemoteCaller& caller, const std::string& question) override;

    // ConfigurationEditor
    kmx::config::ConfigImage& image() override;
    bool buildImage() override;
    void applyMainBlock() override;
    void applyModbusBlock() override;
    void writeStarted() override;
    void writeSucceeded() override;

private:
    TForm1& form_;
    kmx::config::BackupStore backups_{kmx::config::backupsFolder()};
    kmx::LanguageFile lang_;
    kmx::SystemPorts ports_;
    kmx::QtSerialTransport transport_;
    kmx::LinkSession session_;
    kmx::DailyLog log_;
    kmx::QtRemoteListener listener_;
    kmx::RemoteConfig remote_;
};
