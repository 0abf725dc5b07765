// The monitoring page: redrawn from every monitoring record.
#include "captionbar.h"
#include "form1.h"
#include "linkhost.h"
#include "monitoringpage.h"

#include "configurator/devicelink/device_link.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>

namespace
{

// The locale's decimal separator for float values of the grid ('.' when it is not one
// plain character).
char decimalSeparator()
{
    // For example, a locale whose separator is "," gives ','. A separator that is not a single
    // ASCII character falls back to '.'.
    const QString point = QLocale().decimalPoint();
    return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode())
                                                          : '.';
}

} // namespace

// The context is taken from the device link on each call, so the texts follow its current modem
// place and whether the configuration has been exchanged.
kmx::monitoring::PageTexts TForm1::monitoringTexts(const kmx::monitoring::MonitoringRecord& r)
{
    const kmx::LinkState& state = deviceLink().state();
    const kmx::monitoring::MonitoringContext context{deviceLink().modemPlace(), &image_.modbus,
                                                     state.configExchanged, decimalSeparator()};
    return kmx::monitoring::refreshMonitoring(monitoringCaptions_, r, context);
}

// Labels on the monitoring page are set first. With pageOnly, names outside the page, such as the
// caption bar's port caption and IMEICLOUD, are skipped; that mode serves redrawing an old record
// in a new language.
void TForm1::showMonitoringTexts(const kmx::monitoring::PageTexts& page, bool pageOnly)
{
    for (const auto& [control, text] : page.texts) {
        const QString name = QString::fromStdString(control);
        const QString value = QString::fromStdString(text);
        if (QLabel* label = monitoringPage->labelNamed(name))
            label->setText(value);
        else if (pageOnly)
            continue;
        else if (name == "ComPortDeviceCaption")
            Panel9->ComPortDeviceCaption->setText(value);
        else if (name == "IMEICLOUD")
            IMEICLOUD->setText(value);
        // The signal meter is set only when the "LCsq" entry is reached. Under pageOnly, that
        // happens only if the page has a label of that name.
        if (name == "LCsq")
            monitoringPage->GSM_CSQ->setValue(page.signalMeter);
    }
}

// The decoded record is kept in lastRecord_ so that a language switch can draw it again. The grid
// is drawn only when the record yields one.
void TForm1::Refresh_Data(const kmx::monitoring::RecordBuffer& record)
{
    lastRecord_ = kmx::monitoring::decodeRecord(record);
    ++recordsShown_;
    const kmx::monitoring::PageTexts page = monitoringTexts(*lastRecord_);
    showMonitoringTexts(page, false);
    if (page.grid)
        monitoringPage->showGrid(*page.grid);
    monitoringPage->NetTime->setText(QString::fromStdString(page.netTime));
    // Asks for the firmware version through the shared query object; the name and the link state
    // passed in govern when the request is actually made.
    kmx::monitoring::askFirmwareVersionOnce(deviceLink().state(), *firmwareQuery_);
}

void TForm1::showMonitoringCaptions()
{
    // The second argument tells the page whether a record has already been shown.
    monitoringPage->setCaptions(monitoringCaptions_, lastRecord_.has_value());
    // The page's labels of a record already shown are shown again in the new language, and
    // so is the note that they are old.
    if (lastRecord_) {
        const kmx::monitoring::PageTexts page = monitoringTexts(*lastRecord_);
        showMonitoringTexts(page, true);
        monitoringPage->NetTime->setText(QString::fromStdString(page.netTime));
    }
    if (monitoringPage->stale())
        link_->showMonitoringStale(true);
}

void TForm1::CopyIMEIClick()
{
    // The IMEI is taken out of the label's text, not from the record, so the clipboard gets what
    // the page shows.
    const std::string imei =
        kmx::monitoring::imeiFromLabel(monitoringPage->LIMEIGSM->text().toStdString());
    QGuiApplication::clipboard()->setText(QString::fromStdString(imei));
}
