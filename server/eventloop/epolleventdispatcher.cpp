/*
 * Drives the Qt event loop from one epoll set, in which Qt's socket notifiers, descriptors
 * registered through watch() and an eventfd are all keyed by descriptor number. The eventfd lets
 * wakeUp() and interrupt() end a blocking wait. Each processEvents() pass delivers posted events
 * and takes its timeout from the earliest timer. It may sleep out a pacing interval, then waits
 * once for up to 256 events. Watchers are called directly and notifiers get SockAct events. Due
 * timers fire next, and posted events are delivered again. Timers hold absolute monotonic due
 * times in a map that is scanned in full each time.
 */
#include "epolleventdispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace kmx
{

namespace
{
std::string systemError(const char* call)
{
    return std::string(call) + ": " + std::strerror(errno);
}
} // namespace

EpollEventDispatcher::EpollEventDispatcher(QObject* parent) : QAbstractEventDispatcher(parent)
{
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) {
        // The error is kept for started(), and the constructor stops here; descriptors left at -1
        // are skipped by the destructor.
        started_ = Failure{systemError("epoll_create1")};
        return;
    }
    // Non-blocking, so draining it never stalls the loop; the counter adds up repeated wakeUp()
    // calls into a single readiness.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        started_ = Failure{systemError("eventfd")};
        return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev) != 0)
        started_ = Failure{systemError("epoll_ctl")};
}

EpollEventDispatcher::~EpollEventDispatcher()
{
    if (wake_ >= 0)
        ::close(wake_);
    if (epoll_ >= 0)
        ::close(epoll_);
}

std::int64_t EpollEventDispatcher::nowNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 2 s and 5 ns give 2000000005.
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void EpollEventDispatcher::updateEpoll(int fd)
{
    // The epoll mask is rebuilt from whichever of the three notifier slots are filled. An empty
    // mask removes the descriptor from epoll and drops its entry.
    auto it = notifiers_.find(fd);
    std::uint32_t events = 0;
    if (it != notifiers_.end()) {
        if (it->read)
            events |= EPOLLIN;
        if (it->write)
            events |= EPOLLOUT;
        if (it->exception)
            events |= EPOLLPRI;
    }
    if (events == 0) {
        // A descriptor already closed has left the set by itself (ENOENT, EBADF).
        if (::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr) != 0 && errno != ENOENT &&
            errno != EBADF)
            qWarning("epoll dispatcher: descriptor %d: %s", fd,
                     systemError("epoll_ctl(DEL)").c_str());
        if (it != notifiers_.end())
            notifiers_.erase(it);
        return;
    }
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    // The descriptor may have been closed and reused behind our back: epoll forgets a
    // closed descriptor by itself.
    int rc = ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
    // The first registration of a descriptor also arrives here: MOD fails with ENOENT and ADD
    // follows.
    if (rc != 0 && errno == ENOENT)
        rc = ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    // Not watched: its notifier would never fire. Said once per failure, with the reason.
    if (rc != 0)
        qWarning("epoll dispatcher: descriptor %d is not watched: %s", fd,
                 systemError("epoll_ctl").c_str());
}

bool EpollEventDispatcher::watch(int fd, EpollWatcher* watcher, bool forWriting)
{
    epoll_event ev{};
    // Read readiness is always asked for; calling again with forWriting false drops the write
    // interest.
    ev.events = EPOLLIN | (forWriting ? EPOLLOUT : 0u);
    ev.data.fd = fd;
    const bool known = watchers_.contains(fd);
    int rc = ::epoll_ctl(epoll_, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev);
    // The descriptor is known here but gone from epoll, because it was closed without unwatch(),
    // so it is added again.
    if (rc != 0 && known && errno == ENOENT)
        rc = ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    if (rc != 0) {
        qWarning("epoll dispatcher: descriptor %d is not watched: %s", fd,
                 systemError("epoll_ctl").c_str());
        return false;
    }
    // The watcher is stored only once epoll has accepted the descriptor; a repeated call replaces
    // the previous watcher.
    watchers_.insert(fd, watcher);
    return true;
}

void EpollEventDispatcher::unwatch(int fd)
{
    // An unknown descriptor leaves epoll untouched.
    if (watchers_.remove(fd) == 0)
        return;
    if (::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr) != 0 && errno != ENOENT && errno != EBADF)
        qWarning("epoll dispatcher: descriptor %d: %s", fd, systemError("epoll_ctl(DEL)").c_str());
}

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    // operator[] creates the entry on first use; a new notifier of the same type on the same
    // descriptor replaces the old pointer.
    Notifiers& n = notifiers_[fd];
    switch (notifier->type()) {
    case QSocketNotifier::Read:
        n.read = notifier;
        break;
    case QSocketNotifier::Write:
        n.write = notifier;
        break;
    case QSocketNotifier::Exception:
        n.exception = notifier;
        break;
    }
    updateEpoll(fd);
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    auto it = notifiers_.find(fd);
    if (it == notifiers_.end())
        return;
    // Only the slot holding this exact notifier is cleared; notifiers of other types on the same
    // descriptor stay.
    if (it->read == notifier)
        it->read = nullptr;
    if (it->write == notifier)
        it->write = nullptr;
    if (it->exception == notifier)
        it->exception = nullptr;
    updateEpoll(fd);
}

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                                         QObject* object)
{
    // The interval is in milliseconds and the due time in nanoseconds: 250 ms registered now is
    // first due 250000000 ns from now. The timer type is only reported back.
    timers_[timerId] = Timer{interval, timerType, object, nowNs() + interval * 1000000};
}

bool EpollEventDispatcher::unregisterTimer(int timerId)
{
    return timers_.erase(timerId) > 0;
}

bool EpollEventDispatcher::unregisterTimers(QObject* object)
{
    bool any = false;
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.object == object) {
            it = timers_.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo>
EpollEventDispatcher::registeredTimers(QObject* object) const
{
    QList<TimerInfo> out;
    for (const auto& [id, t] : timers_)
        if (t.object == object)
            out.append(TimerInfo(id, int(t.intervalMs), t.type));
    return out;
}

int EpollEventDispatcher::remainingTime(int timerId)
{
    auto it = timers_.find(timerId);
    if (it == timers_.end())
        return -1;
    const std::int64_t left = it->second.dueNs - nowNs();
    // Rounds up to whole milliseconds, so 1.2 ms left gives 2; an overdue timer gives 0.
    return left <= 0 ? 0 : int((left + 999999) / 1000000);
}

void EpollEventDispatcher::wakeUp()
{
    const std::uint64_t one = 1;
    // The result is ignored because a write that fails on a full counter still leaves the eventfd
    // readable.
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

void EpollEventDispatcher::interrupt()
{
    // processEvents() checks this flag before it blocks and clears it at the start of each pass.
    interrupted_.storeRelaxed(1);
    wakeUp();
}

int EpollEventDispatcher::msUntilNextTimer() const
{
    // -1 makes epoll_wait block until a descriptor or the eventfd is ready.
    if (timers_.empty())
        return -1;
    std::int64_t earliest = LLONG_MAX;
    for (const auto& entry : timers_)
        earliest = std::min(earliest, entry.second.dueNs);
    const std::int64_t left = earliest - nowNs();
    if (left <= 0)
        return 0;
    // Rounded up and capped at INT_MAX so the result fits epoll_wait's timeout.
    return int(std::min<std::int64_t>((left + 999999) / 1000000, INT_MAX));
}

bool EpollEventDispatcher::fireTimers()
{
    const std::int64_t now = nowNs();
    // Due ids are collected first because handlers may add or stop timers, which would upset
    // iteration over the map.
    std::vector<int> due;
    for (const auto& [id, t] : timers_)
        if (t.dueNs <= now)
            due.push_back(id);
    for (int id : due) {
        auto it = timers_.find(id); // an earlier handler may have stopped it
        if (it == timers_.end())
            continue;
        Timer& t = it->second;
        const std::int64_t step = std::max<qint64>(t.intervalMs, 0) * 1000000;
        // Adding one interval to the old due time keeps the cadence when that lands in the future;
        // a timer further behind restarts from now, and the missed ticks are skipped. With 100 ms
        // at due 1000: now 1050 gives 1100, now 1250 gives 1350. A zero interval is due again at
        // once.
        t.dueNs = step > 0 && t.dueNs + step > now ? t.dueNs + step : now + step;
        QTimerEvent e(id);
        // The due time is moved before the event, so the handler's remainingTime() already sees
        // the next tick.
        QCoreApplication::sendEvent(t.object, &e);
    }
    return !due.empty();
}

void EpollEventDispatcher::skipPacingFor(std::chrono::nanoseconds duration)
{
    unpacedUntilNs_ = nowNs() + duration.count();
}

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    // Cleared so that an interrupt from an earlier pass does not stop this one from blocking.
    interrupted_.storeRelaxed(0);
    emit awake();
    QCoreApplication::sendPostedEvents();

    // Without WaitForMoreEvents the timeout stays 0 and epoll_wait only polls.
    int timeout = 0;
    bool paced = false;
    if ((flags & QEventLoop::WaitForMoreEvents) && !interrupted_.loadRelaxed()) {
        timeout = msUntilNextTimer();
        emit aboutToBlock();
        // Busy: sleep out the rest of the pass interval, then take what came meanwhile.
        std::int64_t rest = lastWakeNs_ + passIntervalNs_ - nowNs();
        // The sleep never outlasts the next timer: with 2 ms pacing, a wake 0.5 ms ago and a timer
        // due in 1 ms, it sleeps 1 ms.
        if (timeout >= 0)
            rest = std::min<std::int64_t>(rest, std::int64_t(timeout) * 1000000);
        // Pacing is skipped when it is off, when the interval since the last wake has already
        // passed, or while the skipPacingFor() window is open.
        if (passIntervalNs_ > 0 && rest > 0 && nowNs() >= unpacedUntilNs_) {
            if (sleep_) {
                sleep_(rest);
            } else {
                timespec ts{time_t(rest / 1000000000), long(rest % 1000000000)};
                // After a signal, ts holds the time still left, so the sleep resumes without
                // starting over.
                while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
                }
            }
            paced = true;
            // After the sleep, the first wait only collects what has already arrived.
            timeout = 0;
        }
    }
    epoll_event events[256];
    const auto wait = [&](int ms) {
        int k;
        do {
            // epoll is level-triggered, so descriptors beyond the 256 returned here are reported
            // again on the next pass.
            k = ::epoll_wait(epoll_, events, 256, ms);
        } while (k < 0 && errno == EINTR);
        if (k < 0)
            qWarning("epoll dispatcher: %s", systemError("epoll_wait").c_str());
        return k;
    };
    int n = wait(timeout);
    // If nothing came during the sleep, it falls back to an ordinary blocking wait, unless a timer
    // is already due.
    if (paced && n == 0) {
        // Nothing came while it slept: it waits as it would have.
        timeout = msUntilNextTimer();
        if (timeout != 0)
            n = wait(timeout);
    }
    // The pacing clock restarts only after a wait that could block or a paced sleep; a pure poll
    // does not move it.
    if (timeout != 0 || paced) {
        lastWakeNs_ = nowNs();
        emit awake();
    }

    bool handled = false;
    for (int i = 0; i < n; ++i) {
        if (events[i].data.fd == wake_) {
            std::uint64_t v;
            // One read resets the eventfd counter to zero, so many wakeUp() calls cost a single
            // event.
            [[maybe_unused]] ssize_t r = ::read(wake_, &v, sizeof v);
            handled = true;
        }
    }
    if (!(flags & QEventLoop::ExcludeSocketNotifiers)) {
        // Straight from what epoll_wait filled in: a pass allocates nothing.
        for (int i = 0; i < n; ++i) {
            const epoll_event& r = events[i];
            if (r.data.fd == wake_)
                continue;
            // An error or hang-up counts as both readable and writable, so the owner's next read
            // or write meets the error.
            const bool failed = r.events & (EPOLLERR | EPOLLHUP);
            // A watched descriptor is handled entirely by its watcher; its notifier slots are not
            // looked at.
            if (const auto w = watchers_.constFind(r.data.fd); w != watchers_.cend()) {
                // Looked up now: an earlier handler may have closed it.
                w.value()->descriptorReady(r.events & (EPOLLIN | EPOLLRDHUP) || failed,
                                           r.events & EPOLLOUT || failed);
                handled = true;
                continue;
            }
            // Look again each time: an earlier handler may have removed a notifier.
            const auto activate = [&](QSocketNotifier* Notifiers::*which) {
                auto it = notifiers_.find(r.data.fd);
                if (it == notifiers_.end() || !(it.value().*which) ||
                    !(it.value().*which)->isEnabled())
                    return;
                QEvent e(QEvent::SockAct);
                QCoreApplication::sendEvent(it.value().*which, &e);
                handled = true;
            };
            // Exception, read, write: each is checked against the notifier table as it stands at
            // that moment.
            if (r.events & EPOLLPRI)
                activate(&Notifiers::exception);
            if (r.events & (EPOLLIN | EPOLLRDHUP) || failed)
                activate(&Notifiers::read);
            if (r.events & EPOLLOUT || failed)
                activate(&Notifiers::write);
        }
    }
    // Timers fire after I/O in the same pass, so one pass can both handle packets and fire a due
    // timeout.
    if (fireTimers())
        handled = true;
    // Delivers events that the handlers above posted before returning to the loop.
    QCoreApplication::sendPostedEvents();
    return handled;
}

} // namespace kmx
