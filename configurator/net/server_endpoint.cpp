/*
 * Reads the configurator's update host and two ports from the Address section of its settings
 * file, and keeps the site key (CloudKey) in that section in protected form, using a key store
 * named config.key in the same folder. It also builds the configurator's folder paths and decides
 * whether the machine is online. A stored key is unprotected only when it is recognised as
 * protected, so a plain value is returned as it is.
 */
#include "server_endpoint.h"

#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>

#include <filesystem>

#include "common/inifile.h"
#include "common/paths.h"
#include "common/secrets.h"

namespace kmx::net
{

ServerAddress ServerAddress::read(const std::string& settingsPath)
{
    const IniFile ini(settingsPath);
    ServerAddress a;
    auto port = [&](const char* key, std::uint16_t fallback) {
        const long long v = ini.readInteger("Address", key, fallback);
        // Any port outside 1..65535 keeps the default: a stored 0 or 70000 yields the fallback.
        return v > 0 && v <= 65535 ? static_cast<std::uint16_t>(v) : fallback;
    };
    a.host = ini.readString("Address", "UpdServer", a.host);
    a.updatePort = port("UpdPort", a.updatePort);
    a.configPort = port("ConfPort", a.configPort);
    return a;
}

namespace
{
SecretStore cloudKeyStore(const std::string& settingsPath)
{
    return SecretStore((std::filesystem::path(settingsPath).parent_path() / "config.key").string());
}
} // namespace

Expected<std::string> readCloudKey(const std::string& settingsPath)
{
    const std::string stored = IniFile(settingsPath).readString("Address", "CloudKey");
    // A value not recognised as protected, including an empty one, is returned unchanged.
    if (!SecretStore::isProtected(stored))
        return stored;
    auto clear = cloudKeyStore(settingsPath).unprotect(stored);
    if (!clear)
        return Expected<std::string>::failure("the stored site key (CloudKey) cannot be read: " +
                                              clear.error());
    return *clear;
}

Expected<void> writeCloudKey(const std::string& settingsPath, const std::string& key)
{
    std::string stored;
    // An empty key is written as an empty string without going through the store, which clears the
    // entry.
    if (!key.empty()) {
        auto p = cloudKeyStore(settingsPath).protect(key);
        if (!p)
            return Expected<void>::failure(p.error());
        stored = *p;
    }
    return IniFile(settingsPath).writeString("Address", "CloudKey", stored);
}

std::string configuratorFolder()
{
    return appDataFolder() + "/VELMORA/VELMORA KMX232(485)";
}

std::string configuratorSettingsPath()
{
    return configuratorFolder() + "/config.ini";
}

std::string downloadsFolder()
{
    return configuratorFolder() + "/Downloads";
}

bool connectedToInternet()
{
    // A non-empty KMX_ONLINE overrides the check: "0" means offline and any other value means
    // online.
    if (const char* forced = std::getenv("KMX_ONLINE"); forced && *forced)
        return std::strcmp(forced, "0") != 0;
    // If the interface list cannot be read, the machine counts as offline.
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool up = false;
    // The loop stops at the first interface that has an address, is up and running, and is not
    // loopback.
    for (const ifaddrs* i = list; i && !up; i = i->ifa_next)
        up = i->ifa_addr && (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING) &&
             !(i->ifa_flags & IFF_LOOPBACK);
    ::freeifaddrs(list);
    return up;
}

} // namespace kmx::net
