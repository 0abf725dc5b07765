/*
 * Works out a program's folders on Linux: the executable's folder through /proc/self/exe, a home
 * folder given by --home or KMX_HOME, an install prefix recognised by a bin folder with a data or
 * lib folder beside it, and the per-user settings root taken from the environment. installedPrefix
 * asks executableFolder unless a folder is passed in, and shippedFile and desktopHomeFolder build
 * on it; makeFolders creates a path one component at a time.
 */
#include "paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "kmx_version.h"

namespace kmx
{

std::string executableFolder()
{
    std::error_code ec;
    // /proc/self/exe links to the running executable. When reading it fails, the current folder is
    // used instead, and an error there as well gives an empty string.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

namespace
{

// --home DIR (or --home=DIR), else $KMX_HOME; empty when neither is given.
std::string givenHomeFolder(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // The separate form needs a following argument, so a trailing "--home" is passed over. The
        // first match wins: "--home a --home b" gives "a".
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc)
            return argv[i + 1];
        if (std::strncmp(argv[i], "--home=", 7) == 0)
            return argv[i] + 7;
    }
    // A KMX_HOME that is set but empty counts as unset.
    if (const char* env = std::getenv("KMX_HOME"); env && *env)
        return env;
    return {};
}

bool isDirectory(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

} // namespace

std::string homeFolder(int argc, char** argv)
{
    std::string given = givenHomeFolder(argc, argv);
    return given.empty() ? executableFolder() : given;
}

std::string installedPrefix(const std::string& programFolder)
{
    std::filesystem::path folder = std::filesystem::path(programFolder).lexically_normal();
    // lexically_normal keeps a trailing separator as an empty filename. "/opt/kmx/bin/" is cut to
    // "/opt/kmx/bin" so that its filename is "bin".
    if (folder.filename().empty()) // ".../bin/"
        folder = folder.parent_path();
    if (folder.filename() != "bin")
        return {};
    const std::filesystem::path prefix = folder.parent_path();
    // A bin folder alone is not enough; the prefix must also hold one of the install folders. For
    // "/usr/bin" the prefix "/usr" is checked.
    if (isDirectory(prefix / KMX_INSTALL_DATADIR) || isDirectory(prefix / KMX_INSTALL_LIBDIR))
        return prefix.string();
    return {};
}

std::string shippedFile(const std::string& home, const std::string& relative,
                        const std::string& installedDir, const std::string& programFolder)
{
    // An empty home leaves the relative path, which resolves against the current folder.
    const std::string beside = home.empty() ? relative : home + "/" + relative;
    std::error_code ec;
    if (std::filesystem::exists(beside, ec))
        return beside;
    if (const std::string prefix = installedPrefix(programFolder); !prefix.empty()) {
        std::string installed = prefix + "/" + installedDir + "/" + relative;
        if (std::filesystem::exists(installed, ec))
            return installed;
    }
    // When neither copy exists, the home path is returned so that the caller's message names it.
    return beside;
}

std::string desktopHomeFolder(int argc, char** argv, const std::string& userFolder)
{
    std::string given = givenHomeFolder(argc, argv);
    if (!given.empty())
        return given;
    // installedPrefix() with its default argument tests the executable's own folder.
    return installedPrefix().empty() ? executableFolder() : userFolder;
}

std::string appDataFolder()
{
    // $AppData and $XDG_CONFIG_HOME are returned exactly as given; only the HOME or password-entry
    // fallback gets "/.config" appended, and with neither the result is "./.config".
    if (const char* v = std::getenv("AppData"); v && *v)
        return v;
    if (const char* v = std::getenv("XDG_CONFIG_HOME"); v && *v)
        return v;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        if (const passwd* pw = getpwuid(getuid()))
            home = pw->pw_dir;
    }
    return std::string(home ? home : ".") + "/.config";
}

Expected<void> makeFolders(const std::string& path, unsigned mode)
{
    // Each missing folder from the outside in, so every one of them gets the mode.
    std::string why = std::strerror(ENOTDIR); // in the way: a file of that name
    // Starting the search at position 1 means an absolute path's leading '/' does not end a
    // component. "/a/b" tries "/a", then "/a/b" once end is npos; "a" alone is tried once.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        // EEXIST is accepted even when a plain file holds the name, because the is_directory test
        // after the loop catches that case and reports it with the ENOTDIR text. An empty path
        // fails that test the same way.
        if (!folder.empty() && ::mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0 &&
            errno != EEXIST) {
            // The first real mkdir failure stops the loop. The message then reads "path: folder:
            // reason".
            why = folder + ": " + std::strerror(errno);
            break;
        }
        if (end == std::string::npos)
            break;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return {};
    return Failure{path + ": " + why};
}

} // namespace kmx
