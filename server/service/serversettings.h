#pragma once
// The service's settings, section "Config" of its settings file, filled at every start.
#include <cstdint>
#include <string>

namespace kmx
{

class IniFile;
class SecretStore;

struct ServerSettings {
    static constexpr const char* kSection = "Config";
    static constexpr std::size_t kLoginChars = 5;
    static constexpr std::size_t kPasswordChars = 9;
    static constexpr const char* kDefaultLogin = "admin";
    static constexpr const char* kDefaultPassword = "pelun";

    std::uint16_t modemPort = 10300;         // "modemsport"
    std::uint16_t dispatcherPort = 10301;    // "dispport"
    std::uint16_t tcpMin = 30000;            // "tcpmin"
    std::uint16_t tcpMax = 30100;            // "tcpmax"
    std::uint16_t startComPort = 100;        // "startcomport"
    std::string login = kDefaultLogin;       // "displogin", at most 5 characters
    std::string password = kDefaultPassword; // "disppass", at most 9 characters
    // False when "disppass" holds a protected value that cannot be decrypted (damaged,
    // or the key file is missing): then no password matches.
    bool passwordUsable = true;
    // Address the modems' local TCP ports listen on ("tcpbind"); loopback unless set.
    std::string tcpBind = "127.0.0.1";

    // Reads the keys with their defaults; never creates the file.
    static ServerSettings load(const IniFile& ini, const SecretStore& secrets);

    // The dispatcher login and password as the "Config" section holds them right now
    // (defaults when missing), cut to their lengths. ok is false when the stored
    // password cannot be decrypted.
    static std::string readLogin(const IniFile& ini);
    static std::string readPassword(const IniFile& ini, const SecretStore& secrets, bool* ok);

    // Cuts a text to n characters of the 8-bit code page.
    static std::string cut(const std::string& utf8, std::size_t n);
};

} // namespace kmx
