/*
 * Reads and writes the configurator's INI settings file through IniFile. Each call opens the file
 * anew. read() starts from the defaults of FormSettingsValues, and each key it finds replaces one.
 * The write methods create the file's folder with mode 0700 before writing. Stored passwords may
 * be protected values, opened with a key file beside the settings file.
 */
#include "formsettings.h"

#include "common/inifile.h"
#include "common/paths.h"
#include "common/secrets.h"
#include "configurator/net/server_endpoint.h"

#include <charconv>
#include <filesystem>

namespace kmx
{

namespace
{
constexpr const char* kSettings = "Settings";
constexpr const char* kAddress = "Address";
constexpr const char* kPasses = "Passes";

// Reads a port from "Address". A value outside 0 to 65535 gives the fallback: 70000 and -1 both
// give it.
int readPort(const IniFile& ini, const char* key, int fallback)
{
    const long long v = ini.readInteger(kAddress, key, fallback);
    return v >= 0 && v <= 65535 ? static_cast<int>(v) : fallback;
}
} // namespace

std::string FormSettings::defaultPath()
{
    return appDataFolder() + "/VELMORA/VELMORA KMX232(485)/config.ini";
}

FormSettingsValues FormSettings::read() const
{
    const IniFile ini(path_);
    FormSettingsValues v;
    v.language = ini.readString(kSettings, "Language", v.language);
    v.comPort = ini.readString(kSettings, "ComPort", v.comPort);
    v.configPath = ini.readString(kSettings, "File_configuration", v.configPath);
    v.updServer = ini.readString(kAddress, "UpdServer", v.updServer);
    v.updPort = readPort(ini, "UpdPort", v.updPort);
    v.confPort = readPort(ini, "ConfPort", v.confPort);
    v.autoSendConfig = ini.readBool(kSettings, "AutoSendConfig", v.autoSendConfig);
    v.remoteAllow = ini.readString(kSettings, "RemoteAllow", v.remoteAllow);
    v.autoUpdateCheck = ini.readBool(kAddress, "AutoUpdateCheck", v.autoUpdateCheck);
    // A cloud key that cannot be read does not fail the whole read. Its reason goes to
    // cloudKeyProblem and cloudKey stays empty.
    if (auto key = net::readCloudKey(path_))
        v.cloudKey = *key;
    else
        v.cloudKeyProblem = key.error();
    return v;
}

bool FormSettings::save(const FormSettingsValues& values, const std::string& storedCloudKey) const
{
    // Nothing installs the per-user folder on this system: the first save makes it,
    // private to the user like the rest of their settings.
    const std::string folder = std::filesystem::path(path_).parent_path().string();
    if (!folder.empty() && !makeFolders(folder, 0700))
        return false;
    // The && means the cloud key is considered only after the "Settings" keys were written. It is
    // written only when it differs from storedCloudKey.
    return IniFile(path_)
               .writeValues({{kSettings, "Language", values.language},
                             {kSettings, "ComPort", values.comPort},
                             {kSettings, "File_configuration", values.configPath},
                             {kSettings, "AutoSendConfig", values.autoSendConfig ? "1" : "0"}})
               .ok() &&
           (values.cloudKey == storedCloudKey || net::writeCloudKey(path_, values.cloudKey).ok());
}

bool FormSettings::saveAutoUpdateCheck(bool on) const
{
    const std::string folder = std::filesystem::path(path_).parent_path().string();
    if (!folder.empty() && !makeFolders(folder, 0700))
        return false;
    return IniFile(path_).writeValues({{kAddress, "AutoUpdateCheck", on ? "1" : "0"}}).ok();
}

Expected<void> FormSettings::saveRemoteAllow(const std::string& networks) const
{
    // Unlike the other writers, this one returns the folder's or the file's failure reason rather
    // than a bare false.
    const std::string folder = std::filesystem::path(path_).parent_path().string();
    if (!folder.empty())
        if (auto made = makeFolders(folder, 0700); !made)
            return Expected<void>::failure(made.error());
    return IniFile(path_).writeValues({{kSettings, "RemoteAllow", networks}});
}

unsigned FormSettings::storedPassword(const std::string& imei) const
{
    const IniFile ini(path_);
    const std::string stored = ini.readString(kPasses, imei);
    std::string clear = stored;
    // A protected value is opened with config.key in the settings file's folder; one that cannot
    // be opened gives 0.
    if (SecretStore::isProtected(stored)) {
        const auto keyFile = std::filesystem::path(path_).parent_path() / "config.key";
        auto plain = SecretStore(keyFile.string()).unprotect(stored);
        if (!plain)
            return 0;
        clear = *plain;
    }
    long long value = 0;
    const char* first = clear.data();
    const char* last = first + clear.size();
    // A leading '+' is skipped because from_chars does not accept one. Any character left after
    // the digits makes the value 0.
    if (first != last && *first == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc{} || end != last)
        return 0;
    // Only the low 16 bits are kept: "70000" gives 4464, "65536" gives 0, and "-1" gives 65535.
    return static_cast<unsigned>(value & 0xFFFF);
}

} // namespace kmx
