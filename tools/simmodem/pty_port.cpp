#include "pty_port.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kmx::sim
{

namespace
{

constexpr char kPtyFolder[] = "/dev/pts/";

// The target of the symbolic link at `path`; empty when `path` is no link.
std::string linkTarget(const std::string& path)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

bool isLeftoverLink(const std::string& path)
{
    if (!isOwnLink(path))
        return false;
    // A terminal that still exists is in use by someone (a running simulator, a pair of
    // the pair tool): only a link whose terminal is gone was left behind.
    struct stat st {
    };
    return ::stat(linkTarget(path).c_str(), &st) != 0 && errno == ENOENT;
}

bool isOwnLink(const std::string& path)
{
    const std::string target = linkTarget(path);
    return target.starts_with(kPtyFolder) && target.size() > sizeof kPtyFolder - 1 &&
           target.find_first_not_of("0123456789", sizeof kPtyFolder - 1) == std::string::npos;
}

PtyPort::~PtyPort()
{
    close();
}

bool PtyPort::open(const std::string& linkPath, std::string* error)
{
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + ": " + std::strerror(errno);
        close();
        return false;
    };
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0)
        return fail("posix_openpt");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        return fail("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0)
        return fail("ptsname");
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0)
        return fail("open slave");
    termios t{};
    if (::tcgetattr(slave_, &t) != 0)
        return fail("tcgetattr");
    ::cfmakeraw(&t);
    if (::cfsetspeed(&t, B19200) != 0)
        return fail("cfsetspeed");
    if (::tcsetattr(slave_, TCSANOW, &t) != 0)
        return fail("tcsetattr");
    if (!linkPath.empty()) {
        struct stat st {
        };
        if (::lstat(linkPath.c_str(), &st) == 0) {
            // Only a link an earlier run left behind is replaced; anything else at the
            // path belongs to someone else.
            if (!isLeftoverLink(linkPath) && linkTarget(linkPath) != slavePath_) {
                close();
                if (error)
                    *error = linkPath + " already exists and is not a link to a pseudo-terminal "
                                        "that is gone; choose another path or remove it";
                return false;
            }
            if (::unlink(linkPath.c_str()) != 0 && errno != ENOENT)
                return fail(("unlink " + linkPath).c_str());
        }
        if (::symlink(name, linkPath.c_str()) != 0)
            return fail(("symlink " + linkPath).c_str());
        linkPath_ = linkPath;
    }
    return true;
}

void PtyPort::close()
{
    // Removed only while it still leads to this port: another run may have taken the path.
    if (!linkPath_.empty() && linkTarget(linkPath_) == slavePath_)
        ::unlink(linkPath_.c_str());
    linkPath_.clear();
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
    slave_ = master_ = -1;
}

Bytes PtyPort::readSome()
{
    std::uint8_t buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n < 0 && errno != EINTR && errno != EAGAIN)
        lastError_ = std::string("read: ") + std::strerror(errno);
    return n > 0 ? Bytes(buf, buf + n) : Bytes();
}

bool PtyPort::write(ByteView data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(master_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            lastError_ =
                std::string("write: ") + (n < 0 ? std::strerror(errno) : "nothing written");
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool PtyPort::dropUnread()
{
    if (slave_ >= 0 && ::tcflush(slave_, TCIFLUSH) != 0) {
        lastError_ = std::string("tcflush: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace kmx::sim
