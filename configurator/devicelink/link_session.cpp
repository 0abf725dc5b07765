#include "link_session.h"

#include "udev_monitor.h"

namespace kmx
{

LinkSession::LinkSession(SerialTransport& transport, PortEnumerator& ports, DeviceLinkView& view,
                         const LanguageFile& lang)
    : link_(transport, ports, view, lang)
{
    quietTimer_.setInterval(10);
    searchTimer_.setInterval(1000);
    quietHandler_ = [this] { onQuietTick(); };
    searchHandler_ = [this] { onSearchTick(); };
    QObject::connect(&quietTimer_, &QTimer::timeout, [this] { quietHandler_(); });
    QObject::connect(&searchTimer_, &QTimer::timeout, [this] { searchHandler_(); });
}

LinkSession::~LinkSession()
{
    stop();
}

void LinkSession::setTimerHandlers(std::function<void()> quiet, std::function<void()> search)
{
    quietHandler_ = std::move(quiet);
    searchHandler_ = std::move(search);
}

void LinkSession::start(const std::string& portName, bool watchDevices)
{
    link_.state().portName = portName;
    // A failed registration is not reported: the search and its presence refresh still
    // find the modem.
    if (watchDevices)
        devices_ = std::make_unique<UdevMonitor>([this] { link_.devicePresenceCheck(); });
    link_.devicePresenceCheck();
    link_.SetSearching(true);
    quietTimer_.start();
    searchTimer_.start();
}

void LinkSession::stop()
{
    quietTimer_.stop();
    searchTimer_.stop();
    devices_.reset();
    link_.ClosePort();
}

void LinkSession::onQuietTick()
{
    link_.Timer1Timer();
}

void LinkSession::onSearchTick()
{
    // Pseudo-terminals and declared ports raise no device event: a port that appeared or
    // went away since the last tick is noticed here.
    link_.refreshPresence();
    link_.Find_deviceTimer();
}

} // namespace kmx
