#pragma once
// An event dispatcher on epoll for the server's main thread. Qt's own dispatchers poll()
// every registered descriptor at each wake-up; the server has a descriptor per modem, per
// local client and per local listener (close to a thousand), so each packet paid for all
// of them. Here a wake-up costs only what is ready.
#include <QAbstractEventDispatcher>
#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>

#include "common/expected.h"

class QSocketNotifier;

namespace kmx
{

// What owns a descriptor that the dispatcher watches directly, without a QSocketNotifier:
// it is called with the descriptor's readiness, with no event or signal in between.
class EpollWatcher
{
public:
    virtual void descriptorReady(bool readable, bool writable) = 0;

protected:
    ~EpollWatcher() = default;
};

class EpollEventDispatcher : public QAbstractEventDispatcher
{
    Q_OBJECT
public:
    explicit EpollEventDispatcher(QObject* parent = nullptr);
    ~EpollEventDispatcher() override;

    // Failed when its epoll or wake-up descriptor could not be made: then it must not be
    // installed, and the error says why (with the system's reason).
    const Expected<void>& started() const { return started_; }

    // Pacing of a busy loop. Each wake-up from a blocking wait costs a context switch,
    // which on a virtual machine costs more than relaying a packet: a loop that would wake
    // again sooner than `interval` after its last wake-up first sleeps out the rest (never
    // past a due timer), then takes everything that came meanwhile in one pass. A loop
    // that has been quiet longer blocks and wakes as before. So a busy loop wakes at most
    // once per interval and an event waits at most that long. 0, the default, turns it off.
    void setPassInterval(std::chrono::nanoseconds interval) { passIntervalNs_ = interval.count(); }
    // For `duration` from now, waits block at once instead of sleeping out the interval:
    // for a peer that sends its next request only when it has the answer just written (a
    // chain of requests would otherwise wait out one interval per request).
    void skipPacingFor(std::chrono::nanoseconds duration);
    // Watches fd for reading and, when asked, for writing, calling watcher; again for the
    // same descriptor changes what is watched. unwatch() must come before the descriptor
    // is closed. False, with a warning, when the system refuses.
    bool watch(int fd, EpollWatcher* watcher, bool forWriting);
    void unwatch(int fd);

    // Tests: the sleep (nanoseconds), instead of clock_nanosleep.
    void setSleep(std::function<void(std::int64_t)> sleep) { sleep_ = std::move(sleep); }

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                       QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override;
    void interrupt() override;

private:
    struct Notifiers {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
        QSocketNotifier* exception = nullptr;
    };
    struct Timer {
        qint64 intervalMs;
        Qt::TimerType type;
        QObject* object;
        std::int64_t dueNs;
    };

    void updateEpoll(int fd);
    int msUntilNextTimer() const;
    bool fireTimers();
    static std::int64_t nowNs();

    Expected<void> started_;
    int epoll_ = -1;
    int wake_ = -1; // eventfd
    QHash<int, Notifiers> notifiers_;
    QHash<int, EpollWatcher*> watchers_;
    std::map<int, Timer> timers_;
    QAtomicInt interrupted_{0};
    std::int64_t passIntervalNs_ = 0;
    std::int64_t lastWakeNs_ = 0; // when the last blocking wait ended
    std::int64_t unpacedUntilNs_ = 0;
    std::function<void(std::int64_t)> sleep_;
};

} // namespace kmx
