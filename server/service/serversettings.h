#pragma once
// The service's settings, section "Config" of its settings file, filled at every start.
#include <cstdint>
#include <string>

#include "server/dispatcher/dispatcher_settings.h"

namespace kmx
{

struct ServerSettings {
    static constexpr const char* kSection = "Config";

    std::uint16_t modemPort = 10300;                   // "modemsport"
    std::uint16_t dispatcherPort = 10301;              // "dispport"
    std::uint16_t tcpMin = 30000;                      // "tcpmin"
    std::uint16_t tcpMax = 30100;                      // "tcpmax"
    std::uint16_t startComPort = 100;                  // "startcomport"
    std::string login = kDispatcherDefaultLogin;       // "displogin", at most 5 characters
    std::string password = kDispatcherDefaultPassword; // "disppass", at most 9 characters
    // False when "disppass" holds a protected value that cannot be decrypted (damaged,
    // or the key file is missing or refused): then no password matches. passwordError
    // says why.
    bool passwordUsable = true;
    std::string passwordError;
    // Addresses the modem port and the dispatcher port listen on ("modemsbind",
    // "dispbind"): an IPv4 or IPv6 address; empty listens on all addresses.
    std::string modemBind;
    std::string dispatcherBind;
    // Address the modems' local TCP ports listen on ("tcpbind"); loopback unless set.
    std::string tcpBind = "127.0.0.1";
    // Days a daily log file is kept ("logdays"); 0 keeps them all.
    int logDays = 90;

    // Reads the keys with their defaults (the dispatcher's login and password as the
    // dispatcher commands read them); never creates the file.
    static ServerSettings load(const IniDocument& ini, const SecretStore& secrets);
};

} // namespace kmx
