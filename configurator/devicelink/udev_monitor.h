#pragma once
// Arrival and removal of serial devices: a libudev monitor on the "tty" subsystem, read
// through a QSocketNotifier on the main thread. Each add or remove event calls the handler
// (the device link's presence check).
#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace kmx
{

class UdevMonitor : public QObject
{
public:
    explicit UdevMonitor(std::function<void()> onChange, QObject* parent = nullptr);
    ~UdevMonitor() override;

    // False when the monitor could not be set up; the modem is then found only by the search.
    bool isActive() const { return notifier_ != nullptr; }

private:
    void readEvents();

    std::function<void()> onChange_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace kmx
