/*
 * Serves the dispatcher's requests from the service. Listing requests read the settings file
 * through a SettingsCache. Live modem state and drops go through the service's modem table, found
 * by IMEI. Writes go straight to the settings file, after which the cache forgets its copy, so the
 * next listing reads the file again.
 */
#include "servicedispatcherbackend.h"

#include "server/dispatcher/dispatcher_handler.h"
#include "server/dispatcher/dispatcher_settings.h"
#include "tserverkmx.h"

namespace kmx
{

ServiceDispatcherBackend::ServiceDispatcherBackend(TServerKMX& service)
    : service_(service), settings_(service.settingsFile())
{
}

// A settings file that cannot be read lists nothing and gives the defaults (it is never
// written over, see IniFile).
std::size_t ServiceDispatcherBackend::modemCount()
{
    return dispatcherModemSectionNames(settings_.current()).size();
}

// Section names are worked out again from the cached document on every call, so the index counts
// against the file as it stands now; an index at or past the count gives nullopt.
std::optional<DispatcherModemSection> ServiceDispatcherBackend::modemSectionAt(std::size_t index)
{
    const IniDocument& settings = settings_.current();
    const auto names = dispatcherModemSectionNames(settings);
    if (index >= names.size())
        return std::nullopt;
    return readDispatcherModemSection(settings, names[index]);
}

std::optional<DispatcherModemState> ServiceDispatcherBackend::modemState(const std::string& imei)
{
    // An IMEI with no slot (a negative slot) gives nullopt; otherwise the slot's signal quality,
    // identification flag, last packet time and remote address are copied out.
    const int slot = service_.FindSlotByImei(imei);
    if (slot < 0)
        return std::nullopt;
    const ModemSlot& s = service_.table().slot(slot);
    DispatcherModemState state;
    state.signalQuality = s.signalQuality;
    state.identified = s.identified;
    state.lastPacketTime = s.lastPacketTime;
    state.remoteAddress = s.remoteAddress;
    return state;
}

Expected<void> ServiceDispatcherBackend::writeModemBridgeKeys(const std::string& imei, int comPort,
                                                              int tcpPort,
                                                              const std::string& toModem)
{
    auto written =
        writeDispatcherBridgeKeys(service_.settingsFile(), imei, comPort, tcpPort, toModem);
    // Called whether or not the write succeeded, so the next current() reads the file back instead
    // of trusting a stamp that may still match.
    settings_.forget();
    return written;
}

void ServiceDispatcherBackend::dropModem(const std::string& imei)
{
    // An IMEI with no slot does nothing.
    const int slot = service_.FindSlotByImei(imei);
    if (slot >= 0)
        service_.DropModem(service_.table().slot(slot).handle);
}

DispatcherServerSettings ServiceDispatcherBackend::serverSettings()
{
    const ServerSettings& s = service_.settings();
    DispatcherServerSettings d;
    // The ports the listeners really have (a port 0 in the file makes the system choose
    // one); a listener that could not open reports the port it was to open.
    d.modemPort = service_.modemPortActive() ? service_.modemPortNumber() : s.modemPort;
    d.dispatcherPort =
        service_.dispatcher().isListening() ? service_.dispatcher().port() : s.dispatcherPort;
    d.tcpMin = s.tcpMin;
    d.tcpMax = s.tcpMax;
    d.startComPort = s.startComPort;
    d.credentials.login = s.login;
    d.credentials.password = s.password;
    d.passwordUsable = s.passwordUsable;
    return d;
}

DispatcherCredentials ServiceDispatcherBackend::storedCredentials()
{
    const IniDocument& settings = settings_.current();
    auto stored = readDispatcherCredentials(settings, service_.secrets());
    if (stored)
        return stored.value();
    // The stored password cannot be opened: the login is reported, the password not.
    DispatcherCredentials c;
    c.login = readDispatcherLogin(settings);
    return c;
}

Expected<void>
ServiceDispatcherBackend::writeServerSettings(const DispatcherServerSettings& settings)
{
    auto written =
        writeDispatcherServerSettings(service_.settingsFile(), service_.secrets(), settings);
    settings_.forget();
    return written;
}

void ServiceDispatcherBackend::restartService()
{
    // A full start: the settings are loaded again, every slot is reset and both listeners are
    // reopened; its result is not passed on.
    service_.ServiceStart();
}

void ServiceDispatcherBackend::WriteLog(const std::string& message)
{
    service_.WriteLog(message);
}

} // namespace kmx
