#include "dispatcher_settings.h"

#include <filesystem>
#include <system_error>

#include "common/codepage.h"

namespace kmx
{
namespace
{

const char* const kConfig = "Config";

// Runs `writes` on a copy of the file and puts the copy in place only when all of them
// succeeded, so a failure half way leaves the file as it was.
template <typename Writes> bool writeAllOrNothing(const std::string& path, Writes writes)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string scratch = path + ".new";
    fs::remove(scratch, ec);
    if (fs::exists(path, ec)) {
        fs::copy_file(path, scratch, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return false;
    }
    IniFile copy(scratch);
    if (!writes(copy)) {
        fs::remove(scratch, ec);
        return false;
    }
    fs::rename(scratch, path, ec);
    if (ec) {
        fs::remove(scratch, ec);
        return false;
    }
    return true;
}

} // namespace

std::string cutTo8BitChars(const std::string& utf8, std::size_t maxChars)
{
    std::string bytes = utf8ToCp1251(utf8);
    if (bytes.size() > maxChars)
        bytes.resize(maxChars);
    return cp1251ToUtf8(bytes);
}

std::vector<std::string> dispatcherModemSectionNames(const IniFile& ini)
{
    std::vector<std::string> out = ini.sections();
    std::erase(out, std::string(kConfig));
    return out;
}

DispatcherModemSection readDispatcherModemSection(const IniFile& ini, const std::string& section)
{
    DispatcherModemSection m;
    m.firmware = ini.readString(section, "fw");
    m.imei = ini.readString(section, "imei");
    m.name = ini.readString(section, "name");
    m.type = ini.readString(section, "type");
    m.number1 = ini.readString(section, "number1");
    m.number2 = ini.readString(section, "number2");
    m.comPort = ini.readInteger(section, "comport", 0);
    m.serial = ini.readInteger(section, "serial", 0);
    m.tcpPort = ini.readInteger(section, "tcpport", 0);
    m.toModem = ini.readString(section, "tomodem");
    return m;
}

std::vector<DispatcherModemSection> readDispatcherModemSections(const IniFile& ini)
{
    std::vector<DispatcherModemSection> out;
    for (const auto& section : dispatcherModemSectionNames(ini))
        out.push_back(readDispatcherModemSection(ini, section));
    return out;
}

bool writeDispatcherBridgeKeys(const IniFile& ini, const std::string& imei, int comPort,
                               int tcpPort, const std::string& toModem)
{
    const std::string section = "Modem" + imei;
    if (!ini.sectionExists(section))
        return false;
    return writeAllOrNothing(ini.path(), [&](IniFile& f) {
        return f.writeInteger(section, "comport", comPort) &&
               f.writeInteger(section, "tcpport", tcpPort) &&
               f.writeString(section, "tomodem", toModem);
    });
}

Expected<DispatcherCredentials> readDispatcherCredentials(const IniFile& ini,
                                                          const SecretStore& secrets)
{
    DispatcherCredentials c;
    c.login = cutTo8BitChars(ini.readString(kConfig, "displogin", kDispatcherDefaultLogin),
                             DispatcherCredentials::kLoginField - 1);
    auto password =
        secrets.unprotect(ini.readString(kConfig, "disppass", kDispatcherDefaultPassword));
    if (!password)
        return Expected<DispatcherCredentials>::failure("disppass: " + password.error());
    c.password = cutTo8BitChars(*password, DispatcherCredentials::kPasswordField - 1);
    return c;
}

bool writeDispatcherServerSettings(const IniFile& ini, const SecretStore& secrets,
                                   const DispatcherServerSettings& s)
{
    auto stored = secrets.protect(s.credentials.password);
    if (!stored)
        return false;
    return writeAllOrNothing(ini.path(), [&](IniFile& f) {
        return f.writeInteger(kConfig, "modemsport", s.modemPort) &&
               f.writeInteger(kConfig, "dispport", s.dispatcherPort) &&
               f.writeInteger(kConfig, "startcomport", s.startComPort) &&
               f.writeInteger(kConfig, "tcpmin", s.tcpMin) &&
               f.writeInteger(kConfig, "tcpmax", s.tcpMax) &&
               f.writeString(kConfig, "displogin", s.credentials.login) &&
               f.writeString(kConfig, "disppass", *stored);
    });
}

} // namespace kmx
