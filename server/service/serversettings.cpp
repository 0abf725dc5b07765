#include "serversettings.h"

#include "common/codepage.h"
#include "common/inifile.h"
#include "common/secrets.h"

namespace kmx
{
namespace
{

std::uint16_t readPort(const IniFile& ini, const char* key, std::uint16_t def)
{
    long long v = ini.readInteger(ServerSettings::kSection, key, def);
    // A value that does not fit the 16-bit field is as good as missing.
    return (v < 0 || v > 0xFFFF) ? def : static_cast<std::uint16_t>(v);
}

} // namespace

std::string ServerSettings::cut(const std::string& utf8, std::size_t n)
{
    std::string b = utf8ToCp1251(utf8);
    if (b.size() > n)
        b.resize(n);
    return cp1251ToUtf8(b);
}

std::string ServerSettings::readLogin(const IniFile& ini)
{
    return cut(ini.readString(kSection, "displogin", kDefaultLogin), kLoginChars);
}

std::string ServerSettings::readPassword(const IniFile& ini, const SecretStore& secrets, bool* ok)
{
    if (ok)
        *ok = true;
    std::string stored = ini.readString(kSection, "disppass", kDefaultPassword);
    if (SecretStore::isProtected(stored)) {
        auto clear = secrets.unprotect(stored);
        if (!clear) {
            if (ok)
                *ok = false;
            return {};
        }
        stored = clear.value();
    }
    return cut(stored, kPasswordChars);
}

ServerSettings ServerSettings::load(const IniFile& ini, const SecretStore& secrets)
{
    ServerSettings s;
    s.modemPort = readPort(ini, "modemsport", s.modemPort);
    s.dispatcherPort = readPort(ini, "dispport", s.dispatcherPort);
    s.tcpMin = readPort(ini, "tcpmin", s.tcpMin);
    s.tcpMax = readPort(ini, "tcpmax", s.tcpMax);
    s.startComPort = readPort(ini, "startcomport", s.startComPort);
    s.login = readLogin(ini);
    s.password = readPassword(ini, secrets, &s.passwordUsable);
    std::string bind = ini.readString(kSection, "tcpbind", {});
    if (!bind.empty())
        s.tcpBind = bind;
    return s;
}

} // namespace kmx
