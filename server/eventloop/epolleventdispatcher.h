#pragma once
// An event dispatcher on epoll for the server's main thread. Qt's own dispatchers poll()
// every registered descriptor at each wake-up; the server has a descriptor per modem, per
// local client and per local listener (close to a thousand), so each packet paid for all
// of them. Here a wake-up costs only what is ready.
#include <QAbstractEventDispatcher>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <map>

#include "common/expected.h"

class QSocketNotifier;

namespace kmx
{

class EpollEventDispatcher : public QAbstractEventDispatcher
{
    Q_OBJECT
public:
    explicit EpollEventDispatcher(QObject* parent = nullptr);
    ~EpollEventDispatcher() override;

    // Failed when its epoll or wake-up descriptor could not be made: then it must not be
    // installed, and the error says why (with the system's reason).
    const Expected<void>& started() const { return started_; }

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
    std::map<int, Timer> timers_;
    QAtomicInt interrupted_{0};
};

} // namespace kmx
