#pragma once
// The settings-file side of the dispatcher commands, for the service module's
// DispatcherBackend: the modem listing, the bridge keys and the dispatcher login.
#include <string>
#include <vector>

#include "common/expected.h"
#include "common/inifile.h"
#include "common/secrets.h"
#include "server/dispatcher/dispatcher_backend.h"

namespace kmx
{

inline constexpr const char* kDispatcherDefaultLogin = "admin";
inline constexpr const char* kDispatcherDefaultPassword = "pelun";

// The readers take the settings file read once (IniFile::load), so that one dispatcher
// command reads the file once.

// The names of every section whose name is not exactly "Config", in file order.
std::vector<std::string> dispatcherModemSectionNames(const IniDocument& ini);
// The listing values of one section (missing keys: empty texts and 0).
DispatcherModemSection readDispatcherModemSection(const IniDocument& ini,
                                                  const std::string& section);
// Every section whose name is not exactly "Config", in file order.
std::vector<DispatcherModemSection> readDispatcherModemSections(const IniDocument& ini);

// "comport", "tcpport", "tomodem" into "Modem" + imei, only when that section exists.
// All three keys or none: a failed write leaves the file as it was.
Expected<void> writeDispatcherBridgeKeys(const IniFile& ini, const std::string& imei, int comPort,
                                         int tcpPort, const std::string& toModem);

// "displogin" of "Config" (default "admin"), cut to 5 characters.
std::string readDispatcherLogin(const IniDocument& ini);

// "displogin" and "disppass" of "Config" (defaults "admin", "pelun"), cut to 5 and 9
// characters. A protected "disppass" is opened, an unmarked one is the password itself;
// a protected value that cannot be opened is an error.
Expected<DispatcherCredentials> readDispatcherCredentials(const IniDocument& ini,
                                                          const SecretStore& secrets);

// The seven "Config" keys in order, the password protected. All or nothing: a failure
// leaves the file as it was.
Expected<void> writeDispatcherServerSettings(const IniFile& ini, const SecretStore& secrets,
                                             const DispatcherServerSettings& settings);

// The text as the server keeps it: Windows-1251, at most `maxChars` characters.
std::string cutTo8BitChars(const std::string& utf8, std::size_t maxChars);

} // namespace kmx
