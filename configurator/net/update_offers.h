#pragma once
// What the configurator makes of the update server's answers: whether an offered firmware
// or configurator is newer, and which file names a download may be saved under.
#include <optional>
#include <string>
#include <string_view>

#include "common/updatenames.h"

namespace kmx::net
{

// True when the build in the offered firmware's name ("..._fw3_0007.0013...") is greater
// than the modem's firmware version, compared number by number; equal is not newer.
bool CompareBuildFW(std::string_view answer, const updates::FirmwareBuild& modemVersion);

// True when the version behind the first "_v" of the answer is greater than ownVersion,
// both compared as dotted numbers, so 1.0.0.10 is newer than 1.0.0.9.
bool CompareConfiguratorVersion(std::string_view answer, std::string_view ownVersion);

// A configurator answer is offered only when it names a KMX release that is newer.
bool offersConfigurator(std::string_view answer, std::string_view ownVersion);

// The name a downloaded file is saved under: the part of the server's path behind its last
// "\"; nothing when that is not a plain name (holds "/" or ":", is empty, "." or "..").
std::optional<std::string> downloadFileName(std::string_view serverPath);

// A configurator release, which is started only with a valid signature ("...KMX..._vA.B...").
bool isReleaseName(std::string_view name);

} // namespace kmx::net
