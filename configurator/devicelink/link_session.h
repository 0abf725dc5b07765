#pragma once
// One link session with a modem, shared by the window and kmxcfg: the start-up (presence
// check, device monitor, search), the ticks that drive the receive path and the search, and
// the device commands on top. The owner supplies the transport, the port list and the view;
// everything runs on the main thread.
//
// Timers, running from start() to stop():
//   every 10 ms   onQuietTick()   quiet-time receive detection
//   every 1000 ms onSearchTick()  presence refresh, then the search (one port per tick)
// The window routes them through its own handlers (setTimerHandlers); tests call the tick
// methods directly.
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "device_link.h"

namespace kmx
{

class UdevMonitor;

class LinkSession
{
public:
    LinkSession(SerialTransport& transport, PortEnumerator& ports, DeviceLinkView& view,
                const LanguageFile& lang);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    DeviceLink& link() { return link_; }
    const LinkState& state() const { return link_.state(); }

    // Starts with the remembered port: device monitor (when asked), presence check, search
    // on, timers running.
    void start(const std::string& portName, bool watchDevices = true);
    // Timers and device monitor stopped, port closed.
    void stop();

    // Replaces what the timers call (the window's named handlers call the tick methods).
    void setTimerHandlers(std::function<void()> quiet, std::function<void()> search);

    void onQuietTick();
    void onSearchTick();

private:
    DeviceLink link_;
    QTimer quietTimer_;
    QTimer searchTimer_;
    std::function<void()> quietHandler_;
    std::function<void()> searchHandler_;
    std::unique_ptr<UdevMonitor> devices_;
};

} // namespace kmx
