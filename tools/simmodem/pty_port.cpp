#include "pty_port.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace kmx::sim
{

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
    if (::tcgetattr(slave_, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, B19200);
        ::tcsetattr(slave_, TCSANOW, &t);
    }
    if (!linkPath.empty()) {
        ::unlink(linkPath.c_str()); // a link left behind by an earlier run
        if (::symlink(name, linkPath.c_str()) != 0)
            return fail(("symlink " + linkPath).c_str());
        linkPath_ = linkPath;
    }
    return true;
}

void PtyPort::close()
{
    if (!linkPath_.empty())
        ::unlink(linkPath_.c_str());
    linkPath_.clear();
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
    slave_ = master_ = -1;
}

Bytes PtyPort::readBlock(std::chrono::milliseconds timeout, std::chrono::milliseconds quiet)
{
    Bytes block;
    pollfd p{master_, POLLIN, 0};
    int wait = static_cast<int>(timeout.count());
    while (::poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
        std::uint8_t buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        block.insert(block.end(), buf, buf + n);
        wait = static_cast<int>(quiet.count());
    }
    return block;
}

bool PtyPort::write(ByteView data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(master_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void PtyPort::dropUnread()
{
    if (slave_ >= 0)
        ::tcflush(slave_, TCIFLUSH);
}

} // namespace kmx::sim
