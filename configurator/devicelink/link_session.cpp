// Start-up, ticks, poll and the watch of operations.
#include "link_session.h"

#include "configuration_editor.h"
#include "device_link_view.h"
#include "udev_monitor.h"

namespace kmx
{

LinkSession::LinkSession(SerialTransport& transport, PortEnumerator& ports, DeviceLinkView& view,
                         const LanguageFile& lang, ConfigurationEditor& editor)
    : link_(transport, ports, view, lang), view_(view), lang_(lang), editor_(editor)
{
    quietTimer_.setInterval(10);
    searchTimer_.setInterval(1000);
    progressTimer_.setInterval(200);
    quietHandler_ = [this] { onQuietTick(); };
    searchHandler_ = [this] { onSearchTick(); };
    progressHandler_ = [this] { onProgressTick(); };
    QObject::connect(&quietTimer_, &QTimer::timeout, [this] { quietHandler_(); });
    QObject::connect(&searchTimer_, &QTimer::timeout, [this] { searchHandler_(); });
    QObject::connect(&progressTimer_, &QTimer::timeout, [this] { progressHandler_(); });
    registerAnswers();
}

LinkSession::~LinkSession()
{
    stop();
}

void LinkSession::setTimerHandlers(std::function<void()> quiet, std::function<void()> search,
                                   std::function<void()> progress)
{
    quietHandler_ = std::move(quiet);
    searchHandler_ = std::move(search);
    progressHandler_ = std::move(progress);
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
    progressTimer_.stop();
    devices_.reset();
    link_.ClosePort();
}

void LinkSession::onQuietTick()
{
    link_.Timer1Timer();
    pollOnce();
}

void LinkSession::onSearchTick()
{
    // Pseudo-terminals and declared ports raise no device event: a port that appeared or
    // went away since the last tick is noticed here.
    link_.searchTick();
    firmware_.onSearchTick();
}

void LinkSession::markRecordStale()
{
    if (recordShown_ && !recordStale_) {
        recordStale_ = true;
        view_.showMonitoringStale(true);
    }
}

void LinkSession::pollOnce()
{
    if (!link_.state().connected) {
        markRecordStale(); // the values shown are a modem's that is gone
        return;
    }
    if (pollCountdown_ > 0)
        --pollCountdown_;
    if (pollCountdown_ > 0)
        return;
    // A remote link carries one request sequence at a time: the poll waits for the
    // operation or the firmware update.
    if (remoteLink() && (operationFlag_ || link_.state().firmwareUpdating))
        return;
    const std::uint8_t eventLog[1] = {0x01};
    const std::uint8_t record[1] = {0x00};
    link_.SendCommand(0x29, eventLog);
    link_.SendCommand(0x22, record);
    pollCountdown_ = pollPeriod();
    // A slow line, a modem gone silent: the page must not go on showing old values as now.
    if (++pollsSinceRecord_ > kStalePolls)
        markRecordStale();
}

void LinkSession::progressStart(unsigned value, unsigned total, const std::string& text)
{
    watch_.start(value, total);
    progressTimer_.start();
    view_.ProgressStart(static_cast<int>(value), static_cast<int>(total), text);
}

void LinkSession::progressEnd(const std::string& text)
{
    operationFlag_ = false;
    watch_.stop();
    progressTimer_.stop();
    view_.ProgressEnd(text);
}

void LinkSession::onProgressTick()
{
    if (watch_.tick()) {
        std::string timedOut = message(4);
        if (backupReading_) {
            backupReading_ = false;
            timedOut = backupText("NotMade",
                                  "Резервная копия конфигурации модема не сделана (%s): запись "
                                  "не начата//\\ No backup of the modem's configuration was "
                                  "made (%s): nothing was written",
                                  timedOut);
        }
        progressEnd(timedOut);
        operationEnded(false, timedOut);
    }
}

} // namespace kmx
