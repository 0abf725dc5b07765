#pragma once
// What the dispatcher protocol handler needs from the rest of the server. The service
// module implements it; the handler never touches the modem table, the settings file or
// the log in any other way. Texts are UTF-8. All calls come from the service's event
// loop thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/dispatcher_login.h"
#include "common/expected.h"

namespace kmx
{

// One per-modem section of the settings file, with the values the listing reports.
// Missing keys read as empty texts and 0 (also "comport", whose bridge default is -1).
struct DispatcherModemSection {
    std::string imei;      // "imei"
    std::string type;      // "type"
    std::string name;      // "name"
    std::string firmware;  // "fw"
    std::string number1;   // "number1"
    std::string number2;   // "number2"
    long long serial = 0;  // "serial"
    long long tcpPort = 0; // "tcpport"
    long long comPort = 0; // "comport"
    std::string toModem;   // "tomodem"
};

// The live state of the modem table slot that holds an IMEI.
struct DispatcherModemState {
    std::uint8_t signalQuality = 0;  // CSQ
    std::uint8_t identified = 0;     // 0 or 1
    std::int32_t lastPacketTime = 0; // seconds since 1970-01-01 on the local clock
    std::string remoteAddress;       // dotted text
};

// The server's own settings, section "Config".
struct DispatcherServerSettings {
    std::uint16_t modemPort = 0;       // "modemsport"
    std::uint16_t dispatcherPort = 0;  // "dispport"
    std::uint16_t tcpMin = 0;          // "tcpmin"
    std::uint16_t tcpMax = 0;          // "tcpmax"
    std::uint16_t startComPort = 0;    // "startcomport"
    DispatcherCredentials credentials; // "displogin", "disppass" (clear text here)
    // False when the stored password could not be opened (damaged, or its key is
    // gone): then no password is accepted.
    bool passwordUsable = true;
};

class DispatcherBackend
{
public:
    virtual ~DispatcherBackend() = default;

    // The per-modem sections of the settings file, read now, in file order: every section
    // whose name is not exactly "Config". The count reads only the section names; a
    // section is read alone, so a listing costs one pass over the file per modem.
    // See dispatcherModemSectionNames() and readDispatcherModemSection().
    virtual std::size_t modemCount() = 0;
    // Nothing when the index is not below the count.
    virtual std::optional<DispatcherModemSection> modemSectionAt(std::size_t index) = 0;

    // The state of the lowest slot whose IMEI equals `imei` exactly (case counts);
    // nothing when no slot holds it.
    virtual std::optional<DispatcherModemState> modemState(const std::string& imei) = 0;

    // Writes "comport", "tcpport" (integers) and "tomodem" (text), in this order, into the
    // section "Modem" + imei when that section exists; a modem without a section gets
    // nothing. Fails when nothing was written. See writeDispatcherBridgeKeys().
    virtual Expected<void> writeModemBridgeKeys(const std::string& imei, int comPort, int tcpPort,
                                                const std::string& toModem) = 0;

    // When a slot holds `imei`: DropModem with that slot's connection (the modem is
    // disconnected, its slot reset with its log line and its bridges closed).
    virtual void dropModem(const std::string& imei) = 0;

    // ServerSettings as filled by the last start: the values the login is checked against
    // and the ports reported to the dispatcher.
    virtual DispatcherServerSettings serverSettings() = 0;

    // "displogin" and "disppass" of section "Config" read now, defaults "admin" and
    // "pelun", cut to 5 and 9 characters; "disppass" accepted in both stored forms.
    // See readDispatcherCredentials().
    virtual DispatcherCredentials storedCredentials() = 0;

    // Writes "modemsport", "dispport", "startcomport", "tcpmin", "tcpmax", "displogin" and
    // "disppass" (protected, never in the clear) into "Config", in this order, or says why
    // not. See writeDispatcherServerSettings().
    virtual Expected<void> writeServerSettings(const DispatcherServerSettings& settings) = 0;

    // Runs the service's start steps again in the running service. Called from the event
    // loop after the handler that answered SetServerParams has returned, so it may close
    // and reopen the dispatcher listener and drop its connections.
    virtual void restartService() = 0;

    // One line of the daily log.
    virtual void WriteLog(const std::string& message) = 0;
};

} // namespace kmx
