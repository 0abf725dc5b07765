#include "paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kmx
{

std::string executableFolder()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

std::string homeFolder(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc)
            return argv[i + 1];
        if (std::strncmp(argv[i], "--home=", 7) == 0)
            return argv[i] + 7;
    }
    if (const char* env = std::getenv("KMX_HOME"); env && *env)
        return env;
    return executableFolder();
}

std::string appDataFolder()
{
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
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        if (!folder.empty() && ::mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0 &&
            errno != EEXIST) {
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
