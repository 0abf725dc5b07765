/*
 * Calls a handler when tty devices are added to or removed from the system. A libudev netlink
 * monitor filtered to the tty subsystem is watched through a QSocketNotifier on its descriptor.
 * Each time the notifier fires, readEvents drains all pending events and calls the handler at most
 * once. If any setup step fails no notifier exists, and the handler is never called.
 */
#include "udev_monitor.h"

#include <QSocketNotifier>
#include <cstring>
#include <libudev.h>

namespace kmx
{

UdevMonitor::UdevMonitor(std::function<void()> onChange, QObject* parent)
    : QObject(parent), onChange_(std::move(onChange))
{
    udev_ = udev_new();
    // Early returns leave whatever was already made for the destructor to release.
    if (!udev_)
        return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_ ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0)
        return;
    notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

UdevMonitor::~UdevMonitor()
{
    // The notifier watches the monitor's descriptor, so it goes before the monitor is released.
    delete notifier_;
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
}

void UdevMonitor::readEvents()
{
    bool changed = false;
    // Reads until the monitor has no more events, so one notification handles a whole burst.
    while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(dev);
        if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0))
            changed = true;
        udev_device_unref(dev);
    }
    // Only add and remove count, and many of them in one batch still give a single call.
    if (changed && onChange_)
        onChange_();
}

} // namespace kmx
