/*
 * Drives a churn soak against a relay server. Each IMEI gets a modem that repeatedly connects,
 * identifies, waits for its local TCP port to take a client, runs traffic both ways for a random
 * time and drains. It then ends the session by close, reset, takeover or silence, rests, and
 * starts again. All of this runs on one thread: run arms a timerfd for the earliest deadline, step
 * makes the time-driven moves of each modem's phase machine, and onEvent routes socket events by
 * tags of index * 4 + role. Counts and latencies gather in result_ and the two Direction objects,
 * and run turns them into a ChurnResult at the end.
 */
#include "churn.h"

#include <algorithm>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "server/packet/identifyrecord.h"
#include "server/packet/modempacket.h"

namespace kmx::bench
{

namespace
{
constexpr std::uint64_t kSecond = 1000000000ull;
// All ones can never equal an index * 4 + role tag, so timer events are told apart from socket
// events.
constexpr std::uint64_t kTimerTag = UINT64_MAX;
// Roles of a modem's sockets in an epoll tag: index * 4 + role.
enum Role : std::uint64_t { ModemRole = 0, ClientRole = 1, OldRole = 2 };
// How long each phase may take before it counts as a fault: generous, for a loaded machine.
constexpr std::uint64_t kPhaseLimit = 20 * kSecond;
constexpr std::uint64_t kRetryPause = 20000000ull; // 20 ms between refused client connects
// A signal packet goes to the modem after two seconds without a signal or data, because
// sendRecords also pushes nextSignal back.
constexpr std::uint64_t kSignalEvery = 2 * kSecond;
} // namespace

// Yields an empty string for a value outside the four endings.
const char* endingName(Ending e)
{
    switch (e) {
    case Ending::Close:
        return "closed by the modem";
    case Ending::Reset:
        return "reset by the modem";
    case Ending::Takeover:
        return "taken over by a new connection of the IMEI";
    case Ending::Silent:
        return "dropped by the keep-alive";
    }
    return "";
}

// Holds one modem's state across its sessions: the phase, its deadlines, the current and replaced
// sockets, their send queues, and the sequence numbers last sent each way.
struct Churn::Modem {
    int index = 0;
    Phase phase = Phase::Idle;
    std::uint64_t deadline = 0; // Idle: when to come back; else: when the phase fails
    std::uint64_t retryAt = 0;  // ClientConnecting: the next connect
    std::uint64_t runUntil = 0, nextSend = 0, nextSignal = 0;
    int modemFd = -1, clientFd = -1, oldFd = -1;
    bool modemConnected = false, clientConnected = false;
    bool takeover = false; // this connection takes over from oldFd
    Ending ending = Ending::Close;
    SendQueue modemOut, clientOut;
    ModemPacketReader reader;
    std::uint32_t seq[2] = {}; // last sent: 0 modem to client, 1 client to modem
    std::uint32_t helloSeq = 0;
};

// The window covers all time, so every record counts. period_ is the gap between sends; a rate of
// 50 gives 20,000,000 ns.
Churn::Churn(const ChurnOptions& o, const ChurnTarget& t)
    : o_(o), t_(t), toClient_(int(t.imeis.size()), o.size), toModem_(int(t.imeis.size()), o.size),
      rng_(o.seed)
{
    toClient_.setWindow(0, UINT64_MAX);
    toModem_.setWindow(0, UINT64_MAX);
    period_ = std::uint64_t(double(kSecond) / o.rate);
    for (std::size_t i = 0; i < t.imeis.size(); ++i) {
        modems_.push_back(std::make_unique<Modem>());
        modems_.back()->index = int(i);
    }
}

Churn::~Churn()
{
    for (auto& m : modems_) {
        closeFd(m->modemFd);
        closeFd(m->clientFd);
        closeFd(m->oldFd);
    }
    if (timer_ >= 0)
        ::close(timer_);
    if (epoll_ >= 0)
        ::close(epoll_);
}

void Churn::add(int fd, std::uint64_t tag, std::uint32_t events)
{
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = tag;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
}

// Leaves fd at -1 so a second call does nothing. Closing is also what takes the fd out of the
// epoll set, since no EPOLL_CTL_DEL is issued.
void Churn::closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

ChurnResult Churn::run(const std::function<void(int, int)>& tick)
{
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (epoll_ < 0 || timer_ < 0)
        fail("epoll or timerfd cannot be made");
    add(timer_, kTimerTag, EPOLLIN);

    const std::uint64_t start = monoNs();
    const std::uint64_t endAt = start + std::uint64_t(o_.seconds) * kSecond;
    // Modems start spread over the first two seconds.
    for (auto& m : modems_)
        m->deadline = start + std::uniform_int_distribution<std::uint64_t>(0, 2 * kSecond)(rng_);
    std::uint64_t nextTick = start + kSecond;
    // Hard stop for the wind-down. After endAt there is time for a drain and a close phase, plus
    // two half periods for a silent modem, so halfPeriod 30 gives endAt + 100 s. Passing this
    // limit marks the run unfinished.
    const std::uint64_t restLimit =
        endAt + 2 * kPhaseLimit + 2 * kSecond * std::uint64_t(o_.halfPeriod);
    epoll_event events[256];
    for (;;) {
        std::uint64_t now = monoNs();
        if (!stopping_ && now >= endAt)
            stopping_ = true;
        for (auto& m : modems_)
            step(*m, now);
        // The run ends only when stopping is set and every modem is Idle; stopping also keeps Idle
        // modems from starting again.
        const bool resting = std::all_of(modems_.begin(), modems_.end(),
                                         [](const auto& m) { return m->phase == Phase::Idle; });
        if (stopping_ && resting)
            break;
        if (now >= restLimit) {
            result_.finished = false;
            break;
        }
        if (now >= nextTick) {
            const int connected =
                int(std::count_if(modems_.begin(), modems_.end(),
                                  [](const auto& m) { return m->phase == Phase::Running; }));
            tick(int((now - start) / kSecond), connected);
            nextTick += kSecond;
            now = monoNs();
        }
        // The timerfd is armed for the earliest due moment, so epoll_wait, which has no timeout of
        // its own, still returns in time.
        const std::uint64_t wake = std::min({nextWake(now), nextTick, restLimit});
        itimerspec its{};
        its.it_value.tv_sec = time_t(wake / kSecond);
        its.it_value.tv_nsec = long(wake % kSecond);
        ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &its, nullptr);
        const int k = ::epoll_wait(epoll_, events, 256, -1);
        now = monoNs();
        for (int i = 0; i < k; ++i) {
            if (events[i].data.u64 == kTimerTag) {
                std::uint64_t expirations;
                // Reading clears the timer's expirations so the timerfd does not stay readable.
                [[maybe_unused]] ssize_t r = ::read(timer_, &expirations, sizeof expirations);
                continue;
            }
            onEvent(events[i].data.u64, events[i].events, now);
        }
    }

    Direction* dirs[2] = {&toClient_, &toModem_};
    for (int d = 0; d < 2; ++d) {
        Direction& dir = *dirs[d];
        result_.received[d] = dir.delivered();
        result_.reordered[d] = dir.reordered();
        result_.corrupt[d] = dir.corrupt();
        result_.lost[d] = dir.missing();
        // What never arrived after the newest record seen.
        for (auto& m : modems_)
            result_.lost[d] += m->seq[d] - std::min(m->seq[d], dir.lastSeq(m->index));
        result_.p50Us[d] = dir.endToEnd().percentile(50);
        result_.p99Us[d] = dir.endToEnd().percentile(99);
    }
    return result_;
}

std::uint64_t Churn::nextWake(std::uint64_t now) const
{
    // The wake time is never more than a second ahead. Idle modems are skipped while stopping,
    // because they will not start again.
    std::uint64_t wake = now + kSecond;
    for (const auto& m : modems_) {
        if (m->phase == Phase::Idle && stopping_)
            continue;
        wake = std::min(wake, m->deadline);
        if (m->phase == Phase::ClientConnecting && m->clientFd < 0 && !m->takeover)
            wake = std::min(wake, m->retryAt);
        if (m->phase == Phase::Running)
            wake = std::min({wake, m->nextSend, m->runUntil});
        if (m->modemConnected && m->phase != Phase::Silent && m->phase != Phase::Closing)
            wake = std::min(wake, m->nextSignal);
    }
    // The result is at least now + 1, so the absolute time lies in the future and is never zero,
    // which would disarm the timer.
    return std::max(wake, now + 1);
}

void Churn::step(Modem& m, std::uint64_t now)
{
    // Signals are due in every connected phase except Silent and Closing, where the modem must
    // stay quiet or is already gone.
    if (m.modemConnected && m.phase != Phase::Silent && m.phase != Phase::Closing &&
        now >= m.nextSignal)
        sendSignal(m);
    switch (m.phase) {
    case Phase::Idle:
        if (!stopping_ && now >= m.deadline)
            startSession(m, now);
        // Idle returns here because its deadline marks when to restart, not a failure.
        return;
    case Phase::ClientConnecting:
        if (m.clientFd < 0 && !m.takeover && now >= m.retryAt)
            connectClient(m, now);
        break;
    case Phase::Running:
        // This loop catches up on missed periods: a step three periods late sends three batches,
        // but never sends past runUntil.
        while (m.phase == Phase::Running && m.nextSend <= now && m.nextSend < m.runUntil) {
            sendRecords(m);
            m.nextSend += period_;
        }
        if (m.phase == Phase::Running && (now >= m.runUntil || stopping_)) {
            m.phase = Phase::Draining;
            m.deadline = now + kPhaseLimit;
        }
        break;
    case Phase::Draining:
        // The drain is complete once each direction has seen the last sequence sent.
        if (toClient_.lastSeq(m.index) >= m.seq[0] && toModem_.lastSeq(m.index) >= m.seq[1]) {
            finish(m, now);
            return;
        }
        break;
    default:
        break;
    }
    if (m.phase != Phase::Idle && now >= m.deadline) {
        // The array is indexed by the phase's value, so its order must follow the Phase enum.
        static const char* what[] = {"(resting)",
                                     "modem connect took too long",
                                     "local port did not take the client in time",
                                     "the client's first record did not reach the modem",
                                     "a connection in traffic overran its time",
                                     "records still missing after the drain time",
                                     "the server kept the local client after the modem left",
                                     "the keep-alive did not drop a silent modem"};
        // A drain timeout is only a fault; the session still ends through finish.
        if (m.phase == Phase::Draining) {
            fault(what[int(m.phase)]);
            finish(m, now); // what is missing is counted as lost at the end
        } else {
            abort(m, what[int(m.phase)], now);
        }
    }
}

void Churn::startSession(Modem& m, std::uint64_t now)
{
    // The socket is watched for EPOLLOUT, which marks the connect as done or failed.
    m.modemFd = startConnect(t_.modemPort);
    if (m.modemFd < 0) {
        fault("modem socket could not be made");
        m.deadline = now + kSecond;
        return;
    }
    add(m.modemFd, std::uint64_t(m.index) * 4 + ModemRole, EPOLLIN | EPOLLOUT);
    m.modemConnected = false;
    // The reader and queue are cleared so nothing from a former session carries over.
    m.reader.clear();
    m.modemOut.clear();
    m.phase = Phase::ModemConnecting;
    m.deadline = now + kPhaseLimit;
}

void Churn::identify(Modem& m, std::uint64_t now)
{
    m.modemConnected = true;
    // Once connected, EPOLLOUT is dropped so the now writable socket does not wake the loop on
    // every pass.
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = std::uint64_t(m.index) * 4 + ModemRole;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, m.modemFd, &ev);
    IdentifyRecord id;
    id.imei = t_.imeis[std::size_t(m.index)];
    id.kind = IdentifyRecord::kKindKmx;
    id.name = "soak";
    id.halfPeriod = std::uint8_t(o_.halfPeriod);
    const Bytes packet = ModemPacket::encode(PacketIdentify, id.encode());
    if (!m.modemOut.send(epoll_, m.modemFd, ev.data.u64, packet.data(), packet.size())) {
        abort(m, "identification could not be sent", now);
        return;
    }
    m.nextSignal = now + kSignalEvery;
    m.phase = Phase::ClientConnecting;
    // Setting retryAt to now lets the next step try the local port at once.
    m.retryAt = now;
    m.deadline = now + kPhaseLimit;
}

void Churn::connectClient(Modem& m, std::uint64_t now)
{
    m.clientFd = startConnect(t_.tcpPorts[std::size_t(m.index)]);
    if (m.clientFd < 0) {
        fault("client socket could not be made");
        // A socket that could not be made is retried a second later.
        m.retryAt = now + kSecond;
        return;
    }
    m.clientConnected = false;
    m.clientOut.clear();
    add(m.clientFd, std::uint64_t(m.index) * 4 + ClientRole, EPOLLIN | EPOLLOUT);
}

void Churn::sendRecords(Modem& m)
{
    std::vector<std::uint8_t> record(std::size_t(o_.size));
    const std::uint64_t tag = std::uint64_t(m.index) * 4;
    // One record goes each way per period: the modem side is wrapped in a data packet, and the
    // client side is sent raw.
    makeRecord(record.data(), o_.size, std::uint16_t(m.index), ++m.seq[0], realNs());
    const Bytes packet = ModemPacket::encode(PacketData, ByteView(record));
    if (!m.modemOut.send(epoll_, m.modemFd, tag + ModemRole, packet.data(), packet.size()))
        fault("send on a modem connection failed");
    // Counted as sent even when the send failed, so such a record later shows up as lost.
    ++result_.sent[0];
    makeRecord(record.data(), o_.size, std::uint16_t(m.index), ++m.seq[1], realNs());
    if (!m.clientOut.send(epoll_, m.clientFd, tag + ClientRole, record.data(), record.size()))
        fault("send on a local client failed");
    ++result_.sent[1];
    // Data pushes the next signal back, so signals go out only in pauses between sends.
    m.nextSignal = monoNs() + kSignalEvery;
}

void Churn::sendSignal(Modem& m)
{
    const std::uint8_t csq = 20;
    const Bytes packet = ModemPacket::encode(PacketSignal, ByteView(&csq, 1));
    m.modemOut.send(epoll_, m.modemFd, std::uint64_t(m.index) * 4 + ModemRole, packet.data(),
                    packet.size());
    m.nextSignal = monoNs() + kSignalEvery;
}

void Churn::finish(Modem& m, std::uint64_t now)
{
    // Ten slots weight the endings: Close 4, Takeover 3, Reset 2, Silent 1. While stopping, every
    // session just closes.
    static const Ending order[] = {
        Ending::Close,    Ending::Reset, Ending::Takeover, Ending::Close, Ending::Reset,
        Ending::Takeover, Ending::Close, Ending::Silent,   Ending::Close, Ending::Takeover};
    m.ending = stopping_ ? Ending::Close : order[std::uniform_int_distribution<int>(0, 9)(rng_)];
    ++result_.ended[int(m.ending)];
    m.deadline = now + kPhaseLimit;
    // An old connection still open here means the server never closed it after the takeover
    // identified.
    if (m.oldFd >= 0) {
        fault("the server kept a connection open after a new one of its IMEI identified");
        closeFd(m.oldFd);
    }
    switch (m.ending) {
    case Ending::Reset: {
        // Linger on with a zero timeout makes close send a reset instead of a normal shutdown.
        const linger l{1, 0};
        ::setsockopt(m.modemFd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        closeFd(m.modemFd);
        m.modemConnected = false;
        m.phase = Phase::Closing;
        break;
    }
    case Ending::Close:
        closeFd(m.modemFd);
        m.modemConnected = false;
        m.phase = Phase::Closing;
        break;
    case Ending::Silent:
        m.phase = Phase::Silent;
        // The modem goes quiet but stays connected, and the server's keep-alive gets two half
        // periods plus the phase limit to drop it.
        m.deadline = now + 2 * kSecond * std::uint64_t(o_.halfPeriod) + kPhaseLimit;
        break;
    case Ending::Takeover:
        // The old connection stays open; the server must close it when the new one
        // identifies, and close the local client with the old slot.
        m.oldFd = m.modemFd;
        m.modemFd = -1;
        {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = std::uint64_t(m.index) * 4 + OldRole;
            ::epoll_ctl(epoll_, EPOLL_CTL_MOD, m.oldFd, &ev);
        }
        startSession(m, now);
        // The flag is set after startSession, which does not touch it, so the new session knows it
        // is replacing oldFd.
        m.takeover = true;
        break;
    }
}

void Churn::rest(Modem& m, std::uint64_t now)
{
    closeFd(m.modemFd);
    closeFd(m.clientFd);
    closeFd(m.oldFd);
    m.modemConnected = m.clientConnected = m.takeover = false;
    m.phase = Phase::Idle;
    // The pause before the next session is between 100 ms and maxPauseMs.
    m.deadline = now + std::uint64_t(std::uniform_int_distribution<int>(100, o_.maxPauseMs)(rng_)) *
                           1000000ull;
}

void Churn::abort(Modem& m, const std::string& why, std::uint64_t now)
{
    fault(why);
    rest(m, now);
}

void Churn::onEvent(std::uint64_t tag, std::uint32_t events, std::uint64_t now)
{
    // Tags were set as index * 4 + role, so the quotient picks the modem and the remainder picks
    // the socket.
    Modem& m = *modems_[std::size_t(tag / 4)];
    switch (tag % 4) {
    case ModemRole:
        // These -1 checks ignore an event for an fd that was closed earlier in the same batch.
        if (m.modemFd >= 0)
            onModemEvent(m, events, now);
        break;
    case ClientRole:
        if (m.clientFd >= 0)
            onClientEvent(m, events, now);
        break;
    case OldRole:
        if (m.oldFd >= 0)
            onOldEvent(m);
        break;
    }
}

void Churn::onModemEvent(Modem& m, std::uint32_t events, std::uint64_t now)
{
    if (m.phase == Phase::ModemConnecting) {
        if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP)))
            return;
        // A nonzero socket error means the connect failed.
        if (connectResult(m.modemFd) != 0) {
            abort(m, "modem connect refused", now);
            return;
        }
        identify(m, now);
        return;
    }
    const std::uint64_t tag = std::uint64_t(m.index) * 4 + ModemRole;
    if ((events & EPOLLOUT) && !m.modemOut.flush(epoll_, m.modemFd, tag))
        events |= EPOLLERR;
    // readModem returns true while the connection stays open, and false on end of stream or an
    // error.
    if (readModem(m))
        return;
    // The server closed the modem's connection.
    closeFd(m.modemFd);
    m.modemConnected = false;
    // In Silent this close is the keep-alive at work. The phase becomes Closing, and rest follows
    // once the client is gone too, at once if it already is.
    if (m.phase == Phase::Silent) {
        m.phase = Phase::Closing; // the client goes with the slot
        if (m.clientFd < 0)
            rest(m, now);
        return;
    }
    if (m.takeover && m.oldFd >= 0) {
        // The old connection still holds its slot, so the new one was the 257th: the
        // server refuses it while the table is full.
        ++result_.takeoversRefused;
        rest(m, now);
        return;
    }
    abort(m,
          m.phase == Phase::ClientConnecting
              ? "the server closed a modem connection before its local port took a client"
              : "the server closed a modem connection that was in use",
          now);
}

bool Churn::readModem(Modem& m)
{
    std::uint8_t buf[16384];
    for (;;) {
        std::uint64_t kernel = 0;
        // The socket is drained until EAGAIN, which returns true; end of stream or any other error
        // returns false.
        const ssize_t n = readStamped(m.modemFd, buf, sizeof buf, &kernel);
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN;
        const std::uint64_t app = realNs();
        m.reader.feed(ByteView(buf, std::size_t(n)), [&](const auto& p) {
            if (p.type == PacketData)
                toModem_.received(m.index, p.payload.data(), p.payload.size(), kernel, app);
        });
        // Hello becomes Running when the hello record sent on the client reaches the modem.
        if (m.phase == Phase::Hello && toModem_.lastSeq(m.index) >= m.helloSeq) {
            // The server has taken the client in: the modem's data now reaches it.
            m.phase = Phase::Running;
            ++result_.sessions;
            const std::uint64_t now = monoNs();
            // The session length is in ms, uniform between minSession and maxSession seconds: 5
            // and 30 give 5000 to 30000.
            const auto seconds = std::uniform_int_distribution<int>(o_.minSession * 1000,
                                                                    o_.maxSession * 1000)(rng_);
            m.runUntil = now + std::uint64_t(seconds) * 1000000ull;
            m.nextSend = now;
            m.deadline = m.runUntil + kPhaseLimit;
        }
    }
}

void Churn::onClientEvent(Modem& m, std::uint32_t events, std::uint64_t now)
{
    const std::uint64_t tag = std::uint64_t(m.index) * 4 + ClientRole;
    // This branch waits for the client connect. While a takeover is pending, the old slot's client
    // must be closed first.
    if (m.phase == Phase::ClientConnecting && !m.takeover && !m.clientConnected) {
        if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP)))
            return;
        if (connectResult(m.clientFd) != 0) {
            // The local port opens once the server has handled the identification.
            closeFd(m.clientFd);
            ++result_.clientRetries;
            // A refused connect is retried after 20 ms, and each refusal counts in clientRetries.
            m.retryAt = now + kRetryPause;
            return;
        }
        m.clientConnected = true;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = tag;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, m.clientFd, &ev);
        // Both directions restart this index before the session's first record goes out.
        toClient_.restart(m.index);
        toModem_.restart(m.index);
        // A first record to the modem: when it arrives, the server has the client.
        std::vector<std::uint8_t> record(std::size_t(o_.size));
        // The hello record takes the next client-to-modem sequence, so it counts in sent like any
        // other record.
        m.helloSeq = ++m.seq[1];
        makeRecord(record.data(), o_.size, std::uint16_t(m.index), m.helloSeq, realNs());
        ++result_.sent[1];
        if (!m.clientOut.send(epoll_, m.clientFd, tag, record.data(), record.size())) {
            abort(m, "send on a local client failed", now);
            return;
        }
        m.phase = Phase::Hello;
        m.deadline = now + kPhaseLimit;
        return;
    }
    if ((events & EPOLLOUT) && !m.clientOut.flush(epoll_, m.clientFd, tag))
        events |= EPOLLERR;
    if (readClient(m))
        return;
    // The server closed the local client.
    closeFd(m.clientFd);
    m.clientConnected = false;
    switch (m.phase) {
    // In Closing the modem was already closed in finish, and now the client is gone too, so the
    // session is over.
    case Phase::Closing:
        rest(m, now);
        return;
    case Phase::Silent:
        return; // the modem's close follows
    case Phase::ModemConnecting:
    case Phase::ClientConnecting:
        if (m.takeover) {
            // The old slot went; the new connection's port is the same.
            m.takeover = false;
            // The connect that nextWake and step held back while takeover was set can now go
            // ahead.
            m.retryAt = now;
            return;
        }
        [[fallthrough]];
    default:
        abort(m, "the server closed a local client whose modem was connected", now);
    }
}

bool Churn::readClient(Modem& m)
{
    std::uint8_t buf[16384];
    for (;;) {
        std::uint64_t kernel = 0;
        const ssize_t n = readStamped(m.clientFd, buf, sizeof buf, &kernel);
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN;
        // These are raw bytes: the local client side carries records without packet framing.
        toClient_.received(m.index, buf, std::size_t(n), kernel, realNs());
    }
}

void Churn::onOldEvent(Modem& m)
{
    std::uint8_t buf[4096];
    for (;;) {
        // Data on the replaced connection is read and discarded until the socket would block.
        const ssize_t n = ::recv(m.oldFd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        closeFd(m.oldFd); // the server closed the replaced connection, as it should
        return;
    }
}

} // namespace kmx::bench
