#include "pairjoin.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace kmx
{
namespace
{

struct End {
    int master = -1;
    std::string slavePath;
    bool open = false;
    std::string pending; // bytes for this end's port that its reader's buffer could not take
    int watch = -1;
    // Open file descriptions of the port, counted from inotify's open and close events: the
    // last close is seen even when the port is opened again before this process looks.
    int holders = 0;
    // Open and close events of this process's own flushes, not counted.
    int ownOpens = 0, ownCloses = 0;
};

// Whatever a program left unread in the port when it closed it: a later program must not
// read it as its own. The port is opened for the moment of the flush only.
void dropUnread(End& e)
{
    e.pending.clear();
    ++e.ownOpens;
    ++e.ownCloses;
    const int fd = ::open(e.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        --e.ownOpens;
        --e.ownCloses;
        return;
    }
    ::tcflush(fd, TCIFLUSH);
    ::close(fd);
}

// Into the port of `to` while it is open; otherwise the bytes are lost. What its reader's
// buffer cannot take yet waits in `to.pending`, and the other end is not read meanwhile: the
// writer's own buffer fills, as a serial line's flow control would hold it back.
void deliver(End& to, const char* data, std::size_t n, bool toOpen)
{
    if (!toOpen) {
        to.pending.clear();
        return;
    }
    if (to.pending.empty()) {
        while (n > 0) {
            const ssize_t w = ::write(to.master, data, n);
            if (w > 0) {
                data += w;
                n -= static_cast<std::size_t>(w);
            } else if (w < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
    }
    to.pending.append(data, n);
}

// Everything waiting to be read from `from`'s master, passed on to `to`.
void drain(End& from, End& to)
{
    static char buf[65536];
    for (;;) {
        const ssize_t n = ::read(from.master, buf, sizeof buf);
        if (n > 0)
            deliver(to, buf, static_cast<std::size_t>(n), pairEndOpen(to.master));
        else if (!(n < 0 && errno == EINTR))
            return; // EAGAIN, or EIO once its port is closed and emptied
    }
}

void writePending(End& to)
{
    std::string bytes;
    bytes.swap(to.pending);
    deliver(to, bytes.data(), bytes.size(), pairEndOpen(to.master));
}

// Counts the ends' holders from inotify's events; false once the pair's links or folder
// were removed.
bool countHolders(End (&ends)[2], int inotifyFd, int folderWatch, const PairLinks& links)
{
    bool linked = true;
    alignas(inotify_event) char events[4096];
    ssize_t n;
    while ((n = ::read(inotifyFd, events, sizeof events)) > 0) {
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            if (ev->wd == folderWatch && folderWatch >= 0) {
                const std::string name = ev->len ? std::string(ev->name) : std::string();
                if ((ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) || name == links.first ||
                    name == links.second)
                    linked = false;
                continue;
            }
            if (ev->mask & IN_Q_OVERFLOW) {
                for (End& e : ends)
                    e.holders = pairEndOpen(e.master) ? 1 : 0;
                continue;
            }
            for (End& e : ends) {
                if (ev->wd != e.watch)
                    continue;
                if (ev->mask & IN_OPEN) {
                    if (e.ownOpens > 0)
                        --e.ownOpens;
                    else
                        ++e.holders;
                }
                if (ev->mask & IN_CLOSE) {
                    if (e.ownCloses > 0) {
                        --e.ownCloses;
                    } else if (e.holders > 0 && --e.holders == 0 && !pairEndOpen(e.master)) {
                        // Not when a program opened the port again before this look: what
                        // waits there may be meant for it.
                        dropUnread(e);
                    }
                }
            }
        }
    }
    return linked;
}

} // namespace

bool pairEndOpen(int master)
{
    pollfd p{master, 0, 0};
    if (::poll(&p, 1, 0) < 0)
        return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

int joinPair(int masterA, int masterB, const PairLinks& links)
{
    End ends[2];
    ends[0].master = masterA;
    ends[1].master = masterB;
    const int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (End& e : ends) {
        char name[PATH_MAX];
        if (::ptsname_r(e.master, name, sizeof name) != 0)
            return errno;
        e.slavePath = name;
        ::fcntl(e.master, F_SETFL, ::fcntl(e.master, F_GETFL) | O_NONBLOCK);
        if (inotifyFd >= 0)
            e.watch = ::inotify_add_watch(inotifyFd, name, IN_OPEN | IN_CLOSE);
        e.holders = pairEndOpen(e.master) ? 1 : 0; // opened before the watch began
    }
    const int folderWatch =
        inotifyFd < 0
            ? -1
            : ::inotify_add_watch(inotifyFd, links.folder.c_str(),
                                  IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF);
    static char buf[65536];
    bool unwatchedClosed = false;
    // Whether each end is open now; a closed end's last bytes are passed on.
    const auto look = [&] {
        unwatchedClosed = false;
        for (int i = 0; i < 2; ++i) {
            End& e = ends[i];
            const bool now = pairEndOpen(e.master);
            // What a program wrote just before it closed the port was sent on the line,
            // also when it opened, wrote and closed between two looks.
            if (!now)
                drain(e, ends[1 - i]);
            if (e.open && !now && e.watch < 0)
                dropUnread(e);
            e.open = now;
            unwatchedClosed = unwatchedClosed || (!now && e.watch < 0);
        }
    };
    look();
    for (;;) {
        pollfd p[3];
        for (int i = 0; i < 2; ++i) {
            End& e = ends[i];
            if (!e.open)
                e.pending.clear(); // nobody to read it
            // A hang-up is reported whatever the events; read an end only while the other
            // end's port takes what it sends.
            p[i] = {e.open ? e.master : -1,
                    static_cast<short>((ends[1 - i].pending.empty() ? POLLIN : 0) |
                                       (e.pending.empty() ? 0 : POLLOUT)),
                    0};
        }
        p[2] = {inotifyFd, POLLIN, 0};
        // A closed end without a watch is looked at again 20 times a second.
        const int timeout = unwatchedClosed ? 50 : -1;
        const int ready = ::poll(p, 3, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if ((p[2].revents & POLLIN) && !countHolders(ends, inotifyFd, folderWatch, links))
            return 0; // the pair was removed
        // An end may have been opened or closed: after inotify's events, a hang-up or a
        // time-out. Otherwise the ends stay as they were seen.
        if (ready == 0 || (p[2].revents & POLLIN) ||
            ((p[0].revents | p[1].revents) & (POLLHUP | POLLERR | POLLNVAL)))
            look();
        for (int i = 0; i < 2; ++i)
            if (p[i].revents & POLLOUT)
                writePending(ends[i]);
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read at the next look, as a closed end.
            if (!ends[1 - i].pending.empty() || !(p[i].revents & POLLIN))
                continue;
            // The other end as this look saw it: a port that closes after the look finds
            // what it was sent dropped at its last close.
            End& to = ends[1 - i];
            const bool toOpen = to.open && !(p[1 - i].revents & (POLLHUP | POLLERR | POLLNVAL));
            for (;;) {
                const ssize_t n = ::read(ends[i].master, buf, sizeof buf);
                if (n > 0) {
                    deliver(to, buf, static_cast<std::size_t>(n), toOpen);
                    // A short read emptied it; a full one may have left more.
                    if (to.pending.empty() && n == static_cast<ssize_t>(sizeof buf))
                        continue;
                    break;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                break; // EAGAIN, or EIO once its port is closed
            }
        }
    }
}

} // namespace kmx
