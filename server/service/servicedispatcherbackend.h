#pragma once
// The service module's side of the dispatcher protocol: the modem listing and bridge keys
// from the settings file, the live slots of the modem table, the server settings, the
// restart and the log.
#include "server/dispatcher/dispatcher_backend.h"
#include "server/service/settingscache.h"

namespace kmx
{

class TServerKMX;

class ServiceDispatcherBackend : public DispatcherBackend
{
public:
    explicit ServiceDispatcherBackend(TServerKMX& service);

    std::size_t modemCount() override;
    std::optional<DispatcherModemSection> modemSectionAt(std::size_t index) override;
    std::optional<DispatcherModemState> modemState(const std::string& imei) override;
    Expected<void> writeModemBridgeKeys(const std::string& imei, int comPort, int tcpPort,
                                        const std::string& toModem) override;
    void dropModem(const std::string& imei) override;
    DispatcherServerSettings serverSettings() override;
    DispatcherCredentials storedCredentials() override;
    Expected<void> writeServerSettings(const DispatcherServerSettings& settings) override;
    void restartService() override;
    void WriteLog(const std::string& message) override;

    SettingsCache& settingsCache() { return settings_; }

private:
    TServerKMX& service_;
    // The settings file as the listing reads it, read again only when it changed.
    SettingsCache settings_;
};

} // namespace kmx
