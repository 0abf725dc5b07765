/*
 * Reads a file and tests for a link without ever following a symbolic link. readPlainFile opens
 * with O_NOFOLLOW and checks the opened descriptor itself, so a link or non-regular file gives
 * nothing; isLink looks at the path with lstat.
 */
#include "plainfiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kmx::updserver
{

std::optional<QByteArray> readPlainFile(const std::string& path, qint64 limit)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO; the fstat check then refuses anything that
    // is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte more than limit is read, so a caller can tell a file longer than limit (limit + 1
    // bytes back) from one exactly limit long.
    QByteArray out(limit + 1, '\0');
    qint64 got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, std::size_t(out.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    out.truncate(got);
    return out;
}

bool isLink(const std::string& path)
{
    struct stat st {
    };
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace kmx::updserver
