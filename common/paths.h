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

// The install prefix when the program runs installed: its folder is <prefix>/bin and
// <prefix>/share/kmx or <prefix>/lib/kmx is there (a package in /usr, or one unpacked
// anywhere). Empty in the build tree, where the shipped files lie beside the programs.
// `programFolder` is the executable's folder (tests give another).
std::string installedPrefix(const std::string& programFolder = executableFolder());

// A file the program ships (the language file, the pair tool): `home`/`relative` when it is
// there (the build tree, or a home folder given with its own copy), else the installed copy
// <prefix>/`installedDir`/`relative`; `home`/`relative` when there is neither, so that a
// message names where it was looked for.
std::string shippedFile(const std::string& home, const std::string& relative,
                        const std::string& installedDir,
                        const std::string& programFolder = executableFolder());

// The home folder of a desktop program that writes into it (its Log folder, temp files):
// homeFolder(), except that an installed program given neither --home nor KMX_HOME uses
// `userFolder` (its folder under AppData), since /usr/bin is not its to write.
std::string desktopHomeFolder(int argc, char** argv, const std::string& userFolder);

// The per-user settings root that stands in for %AppData%: $AppData when set,
// else $XDG_CONFIG_HOME, else ~/.config.
std::string appDataFolder();

// Creates a folder and its parents, each new one with `mode` less the umask; fails, saying
// why, unless the folder exists afterwards.
Expected<void> makeFolders(const std::string& path, unsigned mode = 0777);

} // namespace kmx
