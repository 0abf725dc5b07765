#include "comdir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kmx
{

std::string comPairFolder()
{
    if (const char* v = std::getenv("KMX_COMDIR"); v && *v)
        return v;
    // The installed service's pair folder, so that the dispatcher's pair page and the pair
    // tool make pairs where the service looks for them.
    struct stat st {
    };
    if (::stat(kSystemComPairFolder, &st) == 0 && S_ISDIR(st.st_mode))
        return kSystemComPairFolder;
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v)
        return std::string(v) + "/kmx-com";
    return "/tmp/kmx-com-" + std::to_string(::getuid());
}

Expected<std::string> trustedComPairFolder(const std::string& folder)
{
    using E = Expected<std::string>;
    const std::string fix = "; remove it, or set KMX_COMDIR to a folder of your own (mode 0700)";
    struct stat st {
    };
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return folder;
        return E::failure("pair folder " + folder + ": " + std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode))
        return E::failure("pair folder " + folder + " is a symbolic link" + fix);
    if (!S_ISDIR(st.st_mode))
        return E::failure("pair folder " + folder + " is not a folder" + fix);
    if (st.st_mode & S_IWOTH) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        return E::failure("pair folder " + folder + " may be written by other users (mode " + mode +
                          "); run chmod go-w " + folder +
                          ", or set KMX_COMDIR to a folder of your own");
    }
    // A shared pair folder: its group adds pairs, and no one may remove or replace another's
    // links (the sticky bit). Its group may open every pair in it anyway.
    if ((st.st_mode & S_ISVTX) && (st.st_mode & S_IWGRP))
        return folder;
    if (st.st_uid != ::getuid() && st.st_uid != 0)
        return E::failure("pair folder " + folder + " belongs to another user (uid " +
                          std::to_string(st.st_uid) + ")" + fix);
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        return E::failure("pair folder " + folder + " may be written by other users (mode " + mode +
                          "); run chmod go-w " + folder +
                          ", or set KMX_COMDIR to a folder of your own");
    }
    return folder;
}

} // namespace kmx
