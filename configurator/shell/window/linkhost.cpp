/*
 * LinkHost carries out the link view, the configuration editor and the remote view by passing each
 * call on to the TForm1 window, turning std::string into QString on the way. The constructor ties
 * the session to the transport, the port list, the language file and this object, then gives the
 * session its three timer callbacks, the backup store and a password lookup. The session and
 * remote_ are built from members that the header declares before them, which the initializer order
 * relies on. Keep those fields in that order when editing the header.
 */
#include "linkhost.h"

#include "captionbar.h"
#include "firmwarepage.h"
#include "form1.h"
#include "monitoringpage.h"
#include "picturelabel.h"
#include "remotepage.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

namespace
{
QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}
} // namespace

LinkHost::LinkHost(TForm1& form, const std::string& languageFilePath)
    : form_(form), lang_(languageFilePath), session_(transport_, ports_, *this, lang_, *this),
      log_(form.logFolder().toStdString()), remote_(listener_, session_, *this, *this, lang_, log_)
{
    // The callbacks go in this order: quiet tick, device search, progress. The search callback
    // calls the window's own Find_deviceTimer, not LinkHost::Find_deviceTimer.
    session_.setTimerHandlers([this] { Timer1Timer(); }, [this] { form_.Find_deviceTimer(); },
                              [this] { form_.TimerProgressTimer(); });
    session_.setBackupStore(&backups_);
    // The session looks up a password by IMEI string. The window answers from its stored
    // passwords, keyed by the same IMEI turned into a QString.
    session_.setPasswordLookup([this](const std::string& imei) {
        return form_.StoredPassword(QString::fromStdString(imei));
    });
    // The port an accepted modem answered on is the one remembered for the next start.
    link().setModemAcceptedHook(
        [this] { form_.setComPortName(QString::fromStdString(link().state().portName)); });
}

void LinkHost::start(const std::string& portName)
{
    session_.start(portName);
}

void LinkHost::stop()
{
    // The remote-configuration port is closed first, and only when it is open; the session is
    // stopped after it.
    if (remote_.isOpen())
        remote_.close();
    session_.stop();
}

void LinkHost::showServerState(const std::string& text)
{
    form_.remotePage->ConfServState->setText(qs(text));
}

void LinkHost::serverOpened(bool open)
{
    // The remote page's button tag reads 1 while the server is open and 0 while it is closed.
    form_.remotePage->setButtonTag(open ? 1 : 0);
}

// The caller is not used. The question goes to the same window dialog as askQuestion.
bool LinkHost::confirmSend(const kmx::RemoteCaller&, const std::string& question)
{
    return form_.dialogs.question(qs(question));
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
    // A negative value or total is clamped to 0 before the cast to unsigned. For example, -5
    // becomes 0 instead of wrapping to a very large number.
    form_.showProgress(static_cast<unsigned>(std::max(0, value)),
                       static_cast<unsigned>(std::max(0, total)), qs(text));
}

void LinkHost::ProgressEnd(const std::string& text)
{
    form_.hideProgress(qs(text));
}

void LinkHost::showPasswordPage()
{
    form_.showPasswordPage();
}

void LinkHost::appendLog(const std::string& line)
{
    form_.LOG_memo->appendPlainText(qs(line));
}

void LinkHost::showMonitoring(const kmx::monitoring::RecordBuffer& record)
{
    form_.Refresh_Data(record);
}

void LinkHost::showMonitoringStale(bool stale)
{
    // The notice text is looked up in the language file by section and key, with a default. It is
    // passed whether stale is true or false.
    form_.monitoringPage->setStale(
        stale, qs(lang_.GetString("MonitoringState", "Stale",
                                  "Нет данных от модема: показаны последние полученные "
                                  "значения//\\ No data from the modem: the values shown are "
                                  "the last received")));
}

void LinkHost::showFirmwareFile(const std::string& path,
                                const std::vector<kmx::monitoring::ControlText>& labels)
{
    form_.showFirmwareFile(qs(path), labels);
}

void LinkHost::clearFirmwarePage()
{
    form_.firmwarePage->reset();
}

void LinkHost::setProgramFlashEnabled(bool enabled)
{
    form_.firmwarePage->Program_flash->setEnabled(enabled);
}

void LinkHost::setFirmwareProgress(int percent)
{
    form_.firmwarePage->Progress_flash->setValue(percent);
}

void LinkHost::setBootloaderVersion(const std::string& text)
{
    form_.firmwarePage->BootVer->setText(qs(text));
}

bool LinkHost::askQuestion(const std::string& text)
{
    return form_.dialogs.question(qs(text));
}

kmx::config::ConfigImage& LinkHost::image()
{
    return form_.configImage();
}

bool LinkHost::buildImage()
{
    // The result is whatever the window reports after reading its widgets into the configuration
    // image.
    return form_.ReadConfigFromObjects();
}

void LinkHost::applyMainBlock()
{
    // Block 0 is used for the main block and block 1 for the Modbus block.
    form_.applyDeviceBlock(0);
}

void LinkHost::applyModbusBlock()
{
    form_.applyDeviceBlock(1);
}

void LinkHost::writeStarted()
{
    form_.configurationWriteStarted();
}

void LinkHost::writeSucceeded()
{
    // The success report comes first, and configurationWritten follows it on every successful
    // write.
    form_.configurationWriteSucceeded();
    form_.configurationWritten();
}
