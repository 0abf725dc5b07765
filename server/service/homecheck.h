#pragma once
// What the service must be able to write before it starts: its home folder, the Log folder
// in it and its settings file. A service that cannot write them would run blind (no log
// line, no modem listed, settings never saved), so it does not start.
#include <string>

#include "common/expected.h"

namespace kmx
{

// Creates the home and Log folders when missing (0700) and tries each for real (a file
// made and removed again; the settings file opened for appending when it exists). The
// error names the path and the system's reason.
Expected<void> checkServiceFiles(const std::string& home, const std::string& settingsFileName);

} // namespace kmx
