#include "atomicfile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kmx
{

namespace
{

constexpr int kMaxLinks = 40; // as the kernel's own limit on links in one lookup

Failure<std::string> systemError(int error)
{
    return {std::strerror(error)};
}

// The file that path names once every link is followed; a dangling link names the file
// it points to, which the write then creates.
Expected<std::string> followLinks(std::string path)
{
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat st {
        };
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n < 0)
            return systemError(errno);
        if (n == static_cast<ssize_t>(sizeof target))
            return Failure{"link target too long"};
        std::string next(target, static_cast<std::size_t>(n));
        if (next.front() != '/') {
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos)
                next = path.substr(0, slash + 1) + next;
        }
        path = std::move(next);
    }
    return systemError(ELOOP);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string randomSuffix()
{
    unsigned char bytes[8]{};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// A new file beside path that nobody else can have prepared: O_EXCL with O_NOFOLLOW
// fails on anything already at the name, a link included.
int createTemporary(const std::string& path, unsigned mode, std::string& tmp)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The name is cut so that the temporary one stays within the system's limit of a
        // name's bytes: a file whose own name is near that limit can still be replaced.
        const std::string suffix = "." + randomSuffix() + ".tmp";
        const std::size_t room = NAME_MAX - 1 - suffix.size();
        tmp = folder + "." + name.substr(0, room) + suffix;
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              static_cast<mode_t>(mode));
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

Expected<void> writeAll(int fd, ByteView contents)
{
    const std::uint8_t* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return systemError(errno);
        if (n == 0)
            return Failure{"nothing written"};
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

// Without the right to create a file in the folder, the only way to save is to rewrite
// the file itself. That is not all-or-nothing (a failure halfway leaves it cut), which is
// why it is used only when the replacement cannot be made at all.
Expected<void> writeInPlace(const std::string& path, ByteView contents, bool durable)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return systemError(errno);
    Expected<void> written = writeAll(fd, contents);
    if (written && ::ftruncate(fd, static_cast<off_t>(contents.size())) != 0)
        written = systemError(errno);
    if (written && durable && ::fsync(fd) != 0)
        written = systemError(errno);
    if (::close(fd) != 0 && written)
        written = systemError(errno);
    return written;
}

bool cannotCreateThere(int error)
{
    return error == EACCES || error == EPERM;
}

void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

Expected<void> replaceFileContents(const std::string& path, ByteView contents, bool durable,
                                   unsigned mode)
{
    const auto target = followLinks(path);
    if (!target)
        return Failure{target.error()};
    const std::string& file = *target;

    struct stat st {
    };
    const bool exists = ::stat(file.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return systemError(errno);
    if (exists) {
        if (!S_ISREG(st.st_mode))
            return Failure{"not a regular file"};
        // A file the user protected stays as it is, even though the folder would let a
        // rename put a new one in its place.
        if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
            return systemError(errno);
    }

    std::string tmp;
    const int fd = createTemporary(file, mode, tmp);
    if (fd < 0) {
        const int why = errno;
        if (exists && cannotCreateThere(why))
            return writeInPlace(file, contents, durable);
        return systemError(why);
    }
    Expected<void> written;
    if (exists) {
        // Owner first: a change of owner clears the set-id bits that the mode restores.
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            (void)::fchown(fd, st.st_uid, st.st_gid);
        if (::fchmod(fd, st.st_mode & 07777) != 0)
            written = systemError(errno);
    }
    if (written)
        written = writeAll(fd, contents);
    if (written && durable && ::fsync(fd) != 0)
        written = systemError(errno);
    if (::close(fd) != 0 && written)
        written = systemError(errno);
    if (written && ::rename(tmp.c_str(), file.c_str()) != 0) {
        const int why = errno;
        ::unlink(tmp.c_str());
        // A sticky folder lets only a file's owner replace it; a writable file there is
        // still written.
        if (exists && cannotCreateThere(why))
            return writeInPlace(file, contents, durable);
        return systemError(why);
    }
    if (!written) {
        ::unlink(tmp.c_str());
        return written;
    }
    if (durable)
        syncFolder(folderOf(file));
    return {};
}

} // namespace kmx
