#include "atomicfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kmx
{

std::string replaceFileContents(const std::string& path, ByteView contents, bool durable,
                                unsigned mode)
{
    struct stat st {
    };
    if (::stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return std::strerror(errno);
    std::string error;
    const std::uint8_t* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0 && error.empty()) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? std::strerror(errno) : "nothing written";
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (error.empty() && durable && ::fsync(fd) != 0)
        error = std::strerror(errno);
    if (::close(fd) != 0 && error.empty())
        error = std::strerror(errno);
    if (error.empty() && ::rename(tmp.c_str(), path.c_str()) != 0)
        error = std::strerror(errno);
    if (!error.empty())
        ::unlink(tmp.c_str());
    return error;
}

} // namespace kmx
