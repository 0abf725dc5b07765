/*
 * Runs the bare relay in a forked child: the constructor opens one loopback listener for modems
 * and one per pair, forks, and the child pins itself to a CPU and stays in relay for good. In
 * relay a single epoll set holds every socket, each tagged with its kind and index. A modem
 * connection is parsed only until an identification packet maps its IMEI to a pair. From then on
 * its bytes go unchanged to that pair's client, and the client's bytes go to the modem recorded in
 * modemOf. The destructor kills and reaps the child.
 */
#include "floorrelay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pinning.h"
#include "server/packet/identifyrecord.h"
#include "server/packet/modempacket.h"
#include "server/packet/modempacketreader.h"
#include "sockets.h"

namespace kmx::bench
{

namespace
{

// epoll tags: what an fd is, and its index.
enum Kind : std::uint64_t { ModemListener, ClientListener, Modem, Client };
// Kind goes in the high 32 bits and the index in the low 32, so tag(Client, 3) is
// 0x0000000300000003; relay splits it back with a shift and a mask.
std::uint64_t tag(Kind k, std::size_t i)
{
    return (std::uint64_t(k) << 32) | i;
}

// One accepted modem connection. Its position in modems is the index in its epoll tag, and entries
// are never removed, so a closed one stays in the vector with fd -1.
struct ModemConn {
    int fd = -1;
    int pair = -1; // -1 until it identified
    ModemPacketReader reader;
};

// Writes all of data on a blocking socket; false when the peer is gone.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which
        // would kill the process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero or failed send, other than EINTR, ends the write; the caller learns only that the
        // peer is gone.
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

[[noreturn]] void relay(int modemListener, const std::vector<int>& clientListeners,
                        long long imeiBase)
{
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    auto add = [&](int fd, std::uint64_t t) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = t;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    };
    auto drop = [&](int fd) {
        ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
    };
    // TCP_NODELAY makes each small record leave at once instead of waiting to be coalesced with
    // later bytes.
    auto accepted = [](int listener) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        return fd;
    };
    const std::size_t pairs = clientListeners.size();
    add(modemListener, tag(ModemListener, 0));
    for (std::size_t i = 0; i < pairs; ++i)
        add(clientListeners[i], tag(ClientListener, i));
    std::vector<ModemConn> modems;
    // modemOf[i] and clientOf[i] are the fds currently serving pair i, or -1 when there is none;
    // they link the two halves in both directions.
    std::vector<int> modemOf(pairs, -1), clientOf(pairs, -1);
    std::uint8_t buf[16384];
    epoll_event events[256];
    for (;;) {
        const int k = ::epoll_wait(ep, events, 256, -1);
        for (int e = 0; e < k; ++e) {
            const auto kind = Kind(events[e].data.u64 >> 32);
            const std::size_t i = events[e].data.u64 & 0xffffffffu;
            if (kind == ModemListener) {
                const int fd = accepted(modemListener);
                if (fd < 0)
                    continue;
                modems.emplace_back();
                modems.back().fd = fd;
                add(fd, tag(Modem, modems.size() - 1));
            } else if (kind == ClientListener) {
                const int fd = accepted(clientListeners[i]);
                if (fd < 0)
                    continue;
                // A second client on the same local port replaces the first, which is closed.
                if (clientOf[i] >= 0)
                    drop(clientOf[i]);
                clientOf[i] = fd;
                add(fd, tag(Client, i));
            } else if (kind == Modem) {
                ModemConn& m = modems[i];
                const ssize_t n = ::read(m.fd, buf, sizeof buf);
                if (n <= 0) {
                    if (n < 0 && errno == EINTR)
                        continue;
                    drop(m.fd);
                    // The pair's link is cleared only if it still points at this fd, because a
                    // later connection with the same IMEI may have taken the pair over.
                    if (m.pair >= 0 && modemOf[std::size_t(m.pair)] == m.fd)
                        modemOf[std::size_t(m.pair)] = -1;
                    m.fd = -1;
                    continue;
                }
                // Once identified, a modem's bytes go raw to the pair's client, or are discarded
                // while no client is connected.
                if (m.pair >= 0) {
                    const int to = clientOf[std::size_t(m.pair)];
                    if (to >= 0)
                        writeAll(to, buf, std::size_t(n));
                    continue;
                }
                // Not identified yet: the one place where modem packets are read.
                m.reader.feed(ByteView(buf, std::size_t(n)), [&](const auto& p) {
                    // After a pair is set, later packets in the same feed are skipped, so the
                    // first valid identification decides the pair.
                    if (p.type != PacketIdentify || m.pair >= 0)
                        return;
                    const std::string imei = IdentifyRecord::decode(p.payload).imei;
                    char* end = nullptr;
                    const long long v = std::strtoll(imei.c_str(), &end, 10);
                    // The IMEI must parse whole as a decimal number in [imeiBase, imeiBase +
                    // pairs). With imeiBase 1000 and 4 pairs, "1002" gives pair 2, while "1004"
                    // leaves the modem unpaired.
                    if (end && *end == 0 && v >= imeiBase && v - imeiBase < (long long)pairs) {
                        m.pair = int(v - imeiBase);
                        modemOf[std::size_t(m.pair)] = m.fd;
                    }
                });
            } else {
                const ssize_t n = ::read(clientOf[i], buf, sizeof buf);
                if (n <= 0) {
                    if (n < 0 && errno == EINTR)
                        continue;
                    drop(clientOf[i]);
                    clientOf[i] = -1;
                    continue;
                }
                // Client bytes are dropped while the pair has no identified modem.
                if (modemOf[i] >= 0)
                    writeAll(modemOf[i], buf, std::size_t(n));
            }
        }
    }
}

int listener(std::uint16_t* port)
{
    const int fd = listenLoopback(port);
    // A deep enough backlog for 256 modems connecting at once.
    ::listen(fd, 512);
    return fd;
}

} // namespace

FloorRelay::FloorRelay(int modems, long long imeiBase, int cpu)
{
    // The sockets listen before the child exists, so the generator may connect at once.
    const int modemListener = listener(&modemPort_);
    std::vector<int> clientListeners;
    for (int i = 0; i < modems; ++i) {
        ports_.emplace_back();
        clientListeners.push_back(listener(&ports_.back()));
    }
    const pid_t pid = ::fork();
    if (pid < 0)
        fail(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the child is already reparented to init and
        // would never get that signal, so it leaves.
        if (::getppid() == 1)
            ::_exit(0);
        pinSelf(cpu);
        relay(modemListener, clientListeners, imeiBase);
    }
    // Only the parent gets here, since relay never returns. It keeps the pid and closes its copies
    // of the listeners, which stay open in the child.
    pid_ = pid;
    ::close(modemListener);
    for (int fd : clientListeners)
        ::close(fd);
}

FloorRelay::~FloorRelay()
{
    // There is no child to stop when pid_ never received a child's pid.
    if (pid_ <= 0)
        return;
    ::kill(pid_t(pid_), SIGKILL);
    // SIGKILL is sent first, then waitpid reaps the child so it does not linger as a zombie.
    int status = 0;
    ::waitpid(pid_t(pid_), &status, 0);
}

} // namespace kmx::bench
