#pragma once
// Where a program finds its files.
#include <string>

#include "expected.h"

namespace kmx
{

// The program's home folder: "--home DIR" on the command line, else the environment
// variable KMX_HOME, else the folder of the executable. Settings beside the program,
// the Log folder and the language file live here.
std::string homeFolder(int argc, char** argv);

// The folder of the running executable.
std::string executableFolder();

// The per-user settings root that stands in for %AppData%: $AppData when set,
// else $XDG_CONFIG_HOME, else ~/.config.
std::string appDataFolder();

// Creates a folder and its parents, each new one with `mode` less the umask; fails, saying
// why, unless the folder exists afterwards.
Expected<void> makeFolders(const std::string& path, unsigned mode = 0777);

} // namespace kmx
