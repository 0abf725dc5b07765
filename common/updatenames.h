#pragma once
// Versions carried in the names of published files. The update server picks the newest
// file by them and the configurator decides by them whether an offer is newer, so both
// read a name the same way here.
//  - Firmware: "..._fwA_BBBB.CCCC...", for example "KMX_fw3_0007.0013.bin" is build 3, 7, 13.
//  - Configurator releases: "...KMX..._vA.B.C.D...", for example
//    "ConfiguratorKMX_v1.0.0.10.run" is version 1.0.0.10.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace kmx::updates
{

using FirmwareBuild = std::array<unsigned, 3>;
using DottedVersion = std::vector<unsigned>;

// Behind the "f" of the first "fw": the first number starts after the "w"; the second at
// the start of what follows the next "_"; the third five characters after that. Nothing
// when a number is missing where it should start.
std::optional<FirmwareBuild> firmwareBuildFromName(std::string_view name);

// The numbers behind the first "_v", separated by dots, up to the first part that is not a
// number (the five characters from the first ".e", a Windows ".exe" ending, are dropped
// first). Nothing when no number follows "_v".
std::optional<DottedVersion> releaseVersionFromName(std::string_view name);

// "1.0.0.9" as numbers; nothing when the text does not start with a number.
std::optional<DottedVersion> parseDottedVersion(std::string_view text);

// Number by number; a missing number counts as 0. Negative, zero or positive like strcmp.
int compareVersions(const DottedVersion& a, const DottedVersion& b);

} // namespace kmx::updates
