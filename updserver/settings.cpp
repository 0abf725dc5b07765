/*
 * Builds Settings from the ini file: each field keeps the struct's default unless the file holds a
 * value in its range, so a missing file, missing key or bad value leaves the default.
 */
#include "settings.h"

#include "common/inifile.h"

namespace kmx::updserver
{

Settings Settings::read(const std::string& iniPath)
{
    const IniFile ini(iniPath);
    Settings s;
    auto port = [&](const char* key, std::uint16_t fallback) {
        const long long v = ini.readInteger("Config", key, fallback);
        // A port outside 1 to 65535, such as 0 or 70000, falls back to the default.
        return v > 0 && v <= 65535 ? static_cast<std::uint16_t>(v) : fallback;
    };
    s.updatePort = port("updport", s.updatePort);
    s.configPort = port("confport", s.configPort);
    const long long idle = ini.readInteger("Config", "idletimeout", s.idleSeconds);
    // idletimeout is taken only from 1 to 3600 seconds.
    if (idle >= 1 && idle <= 3600)
        s.idleSeconds = static_cast<int>(idle);
    s.updateBind = ini.readString("Config", "updbind", "");
    s.configBind = ini.readString("Config", "confbind", "");
    // Only exactly 1 opens the storage; any other value keeps it closed.
    s.cloudOpen = ini.readInteger("Cloud", "Open", 0) == 1;
    // Inclusive bounds: Versions=21 keeps 5, Versions=20 is taken.
    auto ranged = [&](const char* key, std::uint64_t fallback, long long low, long long high) {
        const long long v = ini.readInteger("Cloud", key, static_cast<long long>(fallback));
        return v >= low && v <= high ? static_cast<std::uint64_t>(v) : fallback;
    };
    s.cloudVersions = static_cast<unsigned>(ranged("Versions", s.cloudVersions, 1, 20));
    s.cloudNamespaceMiB = ranged("NamespaceMiB", s.cloudNamespaceMiB, 1, 1 << 20);
    s.cloudTotalMiB = ranged("TotalMiB", s.cloudTotalMiB, 1, 1 << 24);
    return s;
}

} // namespace kmx::updserver
