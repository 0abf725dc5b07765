#pragma once
// Backups of a modem's configuration, taken before every write into it: configuration
// files (.fcg) in one folder, named by the modem's IMEI and the local time of the backup,
// "<IMEI>_<YYYYMMDD>-<HHMMSS>.fcg" ("-2", "-3" ... added within one second). The newest
// `keep` files of each modem stay; older ones are removed when a new one is made.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/expected.h"
#include "configurator/config/configimage.h"

namespace kmx::config
{

// <AppData>/VELMORA/VELMORA KMX232(485)/Backups: beside the configurator's settings.
std::string backupsFolder();

// The IMEI as it goes into a file name: ASCII letters and digits only (the IMEI comes from
// the modem), at most 32 of them; "unknown" when none are left.
std::string backupName(const std::string& imei);

class BackupStore
{
public:
    static constexpr std::size_t kKeep = 20;
    explicit BackupStore(std::string folder, std::size_t keep = kKeep);

    const std::string& folder() const { return folder_; }
    // Writes both blocks as a configuration file (the folder made when missing) and then
    // removes this modem's oldest backups beyond `keep`. `localSeconds`: the local time,
    // counted as if it were UTC (the image's clock). The path written, or why not.
    Expected<std::string> save(const std::string& imei, const Block& main, const Block& modbus,
                               std::uint32_t localSeconds) const;
    // This modem's backups, oldest first (full paths).
    std::vector<std::string> list(const std::string& imei) const;

private:
    std::string folder_;
    std::size_t keep_;
};

} // namespace kmx::config
