/*
 * Checks, before the service starts, that it can write its home folder, its Log folder and its
 * settings file, and returns the first failure as text naming the path and the reason. Missing
 * folders are created, and each folder is proved writable by making and removing a probe file. An
 * existing settings file is opened for appending and closed without being written.
 */
#include "homecheck.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/paths.h"

namespace kmx
{
namespace
{

Expected<void> folderWritable(const std::string& what, const std::string& folder)
{
    if (auto made = makeFolders(folder, 0700); !made) {
        // "FOLDER: reason", or "FOLDER: PARENT: reason" when a folder above it failed.
        std::string why = made.error();
        // Folder "/h" failing with "/h: /h: Permission denied" is reported as "/h: Permission
        // denied".
        if (why.rfind(folder + ": " + folder + ": ", 0) == 0)
            why.erase(0, folder.size() + 2);
        return Failure{what + " " + why};
    }
    const std::string probe = folder + "/.write-check-" + std::to_string(::getpid());
    // The process id in the name and O_EXCL make the call fail, rather than reuse a file, if the
    // probe name already exists.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return Failure{what + " " + folder + ": " + std::strerror(errno)};
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

} // namespace

Expected<void> checkServiceFiles(const std::string& home, const std::string& settingsFileName)
{
    if (auto ok = folderWritable("home folder", home); !ok)
        return ok;
    if (auto ok = folderWritable("log folder", home + "/Log"); !ok)
        return ok;
    const std::string settings = home + "/" + settingsFileName;
    struct stat st {
    };
    if (::stat(settings.c_str(), &st) == 0) {
        const int fd = ::open(settings.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return Failure{"settings file " + settings + ": " + std::strerror(errno)};
        ::close(fd);
    } else if (errno != ENOENT) {
        return Failure{"settings file " + settings + ": " + std::strerror(errno)};
    }
    return {};
}

} // namespace kmx
