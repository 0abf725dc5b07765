#include "serversettings.h"

#include "common/inifile.h"
#include "common/secrets.h"

namespace kmx
{
namespace
{

std::uint16_t readPort(const IniDocument& ini, const char* key, std::uint16_t def)
{
    long long v = ini.readInteger(ServerSettings::kSection, key, def);
    // A value that does not fit the 16-bit field is as good as missing.
    return (v < 0 || v > 0xFFFF) ? def : static_cast<std::uint16_t>(v);
}

} // namespace

ServerSettings ServerSettings::load(const IniDocument& ini, const SecretStore& secrets)
{
    ServerSettings s;
    s.modemPort = readPort(ini, "modemsport", s.modemPort);
    s.dispatcherPort = readPort(ini, "dispport", s.dispatcherPort);
    s.tcpMin = readPort(ini, "tcpmin", s.tcpMin);
    s.tcpMax = readPort(ini, "tcpmax", s.tcpMax);
    s.startComPort = readPort(ini, "startcomport", s.startComPort);
    // A stored password that cannot be opened lets no password in; the login still counts.
    const auto credentials = readDispatcherCredentials(ini, secrets);
    s.passwordUsable = bool(credentials);
    if (!credentials)
        s.passwordError = credentials.error();
    s.login = credentials ? credentials->login : readDispatcherLogin(ini);
    s.password = credentials ? credentials->password : std::string();
    s.modemBind = ini.readString(kSection, "modemsbind", {});
    s.dispatcherBind = ini.readString(kSection, "dispbind", {});
    std::string bind = ini.readString(kSection, "tcpbind", {});
    if (!bind.empty())
        s.tcpBind = bind;
    const long long days = ini.readInteger(kSection, "logdays", s.logDays);
    // A negative or absurd value is as good as missing.
    if (days >= 0 && days <= 100000)
        s.logDays = static_cast<int>(days);
    return s;
}

} // namespace kmx
