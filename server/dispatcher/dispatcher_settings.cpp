/*
 * Reads and writes the dispatcher keys of an INI settings file: the modem sections (every section
 * except "Config"), one modem's bridge keys, and the server keys and credentials in "Config".
 * Readers take a document already loaded. Writers load the file, change the copy and save once, so
 * a failed load, a missing section or a failed protect leaves the file untouched. Text limits are
 * applied in Windows-1251, where one character is one byte.
 */
#include "dispatcher_settings.h"

#include <string>

#include "common/codepage.h"

namespace kmx
{
namespace
{

const char* const kConfig = "Config";

} // namespace

std::string cutTo8BitChars(const std::string& utf8, std::size_t maxChars)
{
    // Cutting after conversion makes maxChars count characters, not UTF-8 bytes. Example: a
    // 7-letter Cyrillic login (14 UTF-8 bytes) cut to 5 keeps 5 letters.
    std::string bytes = utf8ToCp1251(utf8);
    if (bytes.size() > maxChars)
        bytes.resize(maxChars);
    return cp1251ToUtf8(bytes);
}

std::vector<std::string> dispatcherModemSectionNames(const IniDocument& ini)
{
    std::vector<std::string> out = ini.sections();
    // Removes every entry equal to "Config" exactly; the match is case-sensitive and the others
    // keep file order.
    std::erase(out, std::string(kConfig));
    return out;
}

DispatcherModemSection readDispatcherModemSection(const IniDocument& ini,
                                                  const std::string& section)
{
    DispatcherModemSection m;
    m.firmware = ini.readString(section, "fw");
    m.imei = ini.readString(section, "imei");
    m.name = ini.readString(section, "name");
    m.type = ini.readString(section, "type");
    m.number1 = ini.readString(section, "number1");
    m.number2 = ini.readString(section, "number2");
    // Missing integer keys read as 0.
    m.comPort = ini.readInteger(section, "comport", 0);
    m.serial = ini.readInteger(section, "serial", 0);
    m.tcpPort = ini.readInteger(section, "tcpport", 0);
    m.toModem = ini.readString(section, "tomodem");
    return m;
}

std::vector<DispatcherModemSection> readDispatcherModemSections(const IniDocument& ini)
{
    std::vector<DispatcherModemSection> out;
    for (const auto& section : dispatcherModemSectionNames(ini))
        out.push_back(readDispatcherModemSection(ini, section));
    return out;
}

Expected<void> writeDispatcherBridgeKeys(const IniFile& ini, const std::string& imei, int comPort,
                                         int tcpPort, const std::string& toModem)
{
    const std::string section = "Modem" + imei;
    auto loaded = ini.load();
    if (!loaded)
        return Failure{loaded.error()};
    // A missing modem section is reported, not created.
    if (!loaded->sectionExists(section))
        return Failure{ini.path() + ": no section " + section};
    // One rewrite of the file: the three keys land together or not at all.
    IniDocument doc = std::move(loaded).value();
    doc.set(section, "comport", std::to_string(comPort));
    doc.set(section, "tcpport", std::to_string(tcpPort));
    doc.set(section, "tomodem", toModem);
    if (const auto saved = ini.save(doc); !saved)
        return Failure{ini.path() + ": " + saved.error()};
    return {};
}

std::string readDispatcherLogin(const IniDocument& ini)
{
    // Cut to one less than kLoginField characters.
    return cutTo8BitChars(ini.readString(kConfig, "displogin", kDispatcherDefaultLogin),
                          DispatcherCredentials::kLoginField - 1);
}

Expected<DispatcherCredentials> readDispatcherCredentials(const IniDocument& ini,
                                                          const SecretStore& secrets)
{
    DispatcherCredentials c;
    c.login = readDispatcherLogin(ini);
    // The default is used only when the key is missing; the stored text goes through unprotect
    // whether or not it is protected.
    auto password =
        secrets.unprotect(ini.readString(kConfig, "disppass", kDispatcherDefaultPassword));
    if (!password)
        return Expected<DispatcherCredentials>::failure("disppass: " + password.error());
    c.password = cutTo8BitChars(*password, DispatcherCredentials::kPasswordField - 1);
    return c;
}

Expected<void> writeDispatcherServerSettings(const IniFile& ini, const SecretStore& secrets,
                                             const DispatcherServerSettings& s)
{
    // Protecting first means a protect failure touches the file not at all.
    auto stored = secrets.protect(s.credentials.password);
    if (!stored)
        return Failure{stored.error()};
    auto loaded = ini.load();
    if (!loaded)
        return Failure{loaded.error()};
    // One rewrite of the file: the seven keys land together or not at all.
    IniDocument doc = std::move(loaded).value();
    doc.set(kConfig, "modemsport", std::to_string(s.modemPort));
    doc.set(kConfig, "dispport", std::to_string(s.dispatcherPort));
    doc.set(kConfig, "startcomport", std::to_string(s.startComPort));
    doc.set(kConfig, "tcpmin", std::to_string(s.tcpMin));
    doc.set(kConfig, "tcpmax", std::to_string(s.tcpMax));
    doc.set(kConfig, "displogin", s.credentials.login);
    // Only the protected form of the password is written.
    doc.set(kConfig, "disppass", *stored);
    if (const auto saved = ini.save(doc); !saved)
        return Failure{ini.path() + ": " + saved.error()};
    return {};
}

} // namespace kmx
