#include "linkhost.h"

#include "captionbar.h"
#include "form1.h"
#include "picturelabel.h"

#include <QLabel>
#include <QTableWidget>

namespace
{
QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}
} // namespace

LinkHost::LinkHost(TForm1& form, const std::string& languageFilePath)
    : form_(form), lang_(languageFilePath), link_(transport_, ports_, *this, lang_)
{
    timer1_.setInterval(10);
    findDevice_.setInterval(1000);
    QObject::connect(&timer1_, &QTimer::timeout, &form_, [this] { Timer1Timer(); });
    QObject::connect(&findDevice_, &QTimer::timeout, &form_, [this] { Find_deviceTimer(); });
    // The port an accepted modem answered on is the one remembered for the next start.
    link_.setModemAcceptedHook(
        [this] { form_.setComPortName(QString::fromStdString(link_.state().portName)); });
}

void LinkHost::start(const std::string& portName)
{
    link_.state().portName = portName;
    // A failed registration is not reported: the search still finds the modem.
    devices_ = std::make_unique<kmx::UdevMonitor>([this] { link_.devicePresenceCheck(); });
    link_.devicePresenceCheck();
    link_.SetSearching(true);
    timer1_.start();
    findDevice_.start();
}

void LinkHost::stop()
{
    timer1_.stop();
    findDevice_.stop();
    devices_.reset();
    link_.ClosePort();
}

void LinkHost::ButtonEnabled(bool connected)
{
    form_.ButtonEnabled(connected);
}

void LinkHost::SelectPage(int index)
{
    form_.SelectPage(index);
}

void LinkHost::enableFirmwareMenu()
{
    form_.MImage[9]->setEnabled(true);
}

void LinkHost::setDeviceCaption(const std::string& text)
{
    form_.Panel9->ComPortDeviceCaption->setText(qs(text));
}

void LinkHost::clearMonitoringGrid()
{
    form_.clearMonitoringGrid();
}

void LinkHost::MessageShow(const std::string& text)
{
    form_.MessageShow(qs(text));
}

void LinkHost::ProgressStart(int value, int total, const std::string& text)
{
    form_.ProgressStart(static_cast<unsigned>(std::max(0, value)),
                        static_cast<unsigned>(std::max(0, total)), qs(text));
}

void LinkHost::ProgressEnd(const std::string& text)
{
    form_.ProgressEnd(qs(text));
}
