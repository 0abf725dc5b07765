/*
 * Keeps each modem's configuration backups in one folder. save builds a file name from the cleaned
 * IMEI and a stamp of the given seconds, and adds a -N suffix while that name is taken. It then
 * writes the encoded blocks, asks list for this modem's backups and deletes the oldest beyond the
 * kept count. list recognises a backup only through stampOf, so the names save writes and the
 * names stampOf parses must change together. Both use the folder and the count fixed at
 * construction.
 */
#include "configurator/config/backupstore.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "common/atomicfile.h"
#include "common/paths.h"
#include "configurator/config/configfile.h"

namespace kmx::config
{
namespace
{

namespace fs = std::filesystem;

// backupName stops after this many characters.
constexpr std::size_t kNameChars = 32;
// Highest suffix save tries; it matches the one-to-three-digit suffix stampOf accepts.
constexpr int kSameSecondMax = 999;
constexpr std::string_view kExtension = ".fcg";

// Sort key of a backup's file name behind "<IMEI>_": its stamp and its number within the
// second (1 for the first). False for a name that is no backup's.
bool stampOf(std::string_view rest, std::string& stamp, int& number)
{
    if (rest.size() < kExtension.size() ||
        rest.substr(rest.size() - kExtension.size()) != kExtension)
        return false;
    rest.remove_suffix(kExtension.size());
    constexpr std::size_t kStamp = 15; // YYYYMMDD-HHMMSS
    if (rest.size() < kStamp)
        return false;
    for (std::size_t i = 0; i < kStamp; ++i)
        if (i == 8 ? rest[i] != '-' : (rest[i] < '0' || rest[i] > '9'))
            return false;
    stamp = std::string(rest.substr(0, kStamp));
    number = 1;
    if (rest.size() == kStamp)
        return true;
    // Accepts only '-' followed by one to three digits, so suffixes run up to 999; "-0" and "-1"
    // are refused by the final check because save never writes them.
    if (rest[kStamp] != '-' || rest.size() == kStamp + 1 || rest.size() > kStamp + 4)
        return false;
    number = 0;
    for (const char c : rest.substr(kStamp + 1)) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + (c - '0');
    }
    return number >= 2;
}

std::string stampText(std::uint32_t localSeconds)
{
    const std::time_t t = static_cast<std::time_t>(localSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm); // the clock already counts local time as if it were UTC
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

} // namespace

std::string backupsFolder()
{
    return appDataFolder() + "/VELMORA/VELMORA KMX232(485)/Backups";
}

std::string backupName(const std::string& imei)
{
    std::string name;
    for (const char c : imei) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            name += c;
        if (name.size() == kNameChars)
            break;
    }
    // Example: "35 12-AB" keeps "3512AB"; an IMEI with no letters or digits shares the name
    // "unknown" with every other such modem.
    return name.empty() ? "unknown" : name;
}

// A keep of 0 is raised to 1.
BackupStore::BackupStore(std::string folder, std::size_t keep)
    : folder_(std::move(folder)), keep_(std::max<std::size_t>(keep, 1))
{
}

std::vector<std::string> BackupStore::list(const std::string& imei) const
{
    const std::string prefix = backupName(imei) + "_";
    std::vector<std::tuple<std::string, int, std::string>> found;
    std::error_code ec;
    // A directory error ends the walk quietly, so a missing folder gives an empty list.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::string stamp;
        int number = 0;
        if (name.compare(0, prefix.size(), prefix) != 0 ||
            !stampOf(std::string_view(name).substr(prefix.size()), stamp, number))
            continue;
        // A directory named like a backup is left out.
        if (!it->is_regular_file(ec))
            continue;
        found.emplace_back(stamp, number, it->path().string());
    }
    // Tuples sort by stamp, then number, then path. The fixed-width digit stamp orders as text in
    // time order, and an unsuffixed name (number 1) comes before its -2 and -3 siblings, so the
    // result runs oldest first.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found)
        paths.push_back(std::move(std::get<2>(f)));
    return paths;
}

Expected<std::string> BackupStore::save(const std::string& imei, const Block& main,
                                        const Block& modbus, std::uint32_t localSeconds) const
{
    if (const auto made = makeFolders(folder_, 0700); !made)
        return Expected<std::string>::failure(made.error());
    const std::string base = folder_ + "/" + backupName(imei) + "_" + stampText(localSeconds);
    std::string path = base + std::string(kExtension);
    std::error_code ec;
    // symlink_status makes a dangling link count as taken too; example: with X.fcg and X-2.fcg
    // present, the loop stops at X-3.fcg.
    for (int n = 2; fs::exists(fs::symlink_status(path, ec)); ++n) {
        if (n > kSameSecondMax)
            return Expected<std::string>::failure("too many backups within one second in " +
                                                  folder_);
        path = base + "-" + std::to_string(n) + std::string(kExtension);
    }
    if (const auto written = replaceFileContents(path, encodeConfigFile(main, modbus), true, 0600);
        !written)
        return Expected<std::string>::failure("cannot write " + path + ": " + written.error());
    // The oldest beyond the number kept go; one that cannot be removed stays.
    const std::vector<std::string> all = list(imei);
    // Removes the first all.size() - keep_ entries: with keep 20 and 23 files, indexes 0 to 2 go.
    // The order is by stamp, not by write time, so a new backup stamped earlier than the others
    // can be among those removed. Removal errors are ignored through ec.
    for (std::size_t i = 0; i + keep_ < all.size(); ++i)
        fs::remove(all[i], ec);
    return path;
}

} // namespace kmx::config
