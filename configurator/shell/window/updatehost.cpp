/*
 * Runs the window's update checks and downloads. The three ask methods send a question through
 * query_, unless the machine is offline or, for the automatic ones, AutoUpdateCheck is off. Each
 * one records in userAsked_ whose question it was. Answers return as firmwareOffered or
 * configuratorOffered, which fill Panel32 and show it only when the offer is newer. startDownload
 * hands the offered name to fetch_, whose callbacks update Label431 and the progress bar. They end
 * in downloadSaved, releaseChecked or signedFileChecked, which hide the panel and then name the
 * folder, start a verified release or flash verified firmware. secondTick must be called every
 * second to drive both objects.
 */
#include "updatehost.h"

#include "form1.h"
#include "offerpanel.h"

#include "configurator/devicelink/device_link.h"
#include "configurator/net/release_check.h"
#include "configurator/net/server_endpoint.h"
#include "configurator/net/update_offers.h"
#include "configurator/shell/lang/language_file.h"
#include "configurator/shell/lang/text_format.h"
#include "kmx_version.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTime>

namespace
{

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

// The three transports are declared before query_ and fetch_, so they are constructed first and
// the references passed in are already valid.
UpdateHost::UpdateHost(TForm1& form)
    : downloadsFolder(qs(kmx::net::downloadsFolder())),
      publisherKey(kmx::net::builtinPublisherKey()), startRelease(kmx::net::startVerifiedRelease),
      form_(form), query_(queryTransport_, *this),
      fetch_(fileTransport_, signatureTransport_, *this)
{
}

kmx::net::ServerEndpoint UpdateHost::server() const
{
    // The server and port are read from the form on each call, so a changed setting applies to the
    // next question.
    return {form_.updServer().toStdString(), static_cast<std::uint16_t>(form_.updPort())};
}

bool UpdateHost::autoChecks() const
{
    // When the form has no AutoUpdateCheck box, the automatic checks stay on.
    return !form_.AutoUpdateCheck || form_.AutoUpdateCheck->isChecked();
}

void UpdateHost::GetFirmwareVersionFromServer()
{
    if (!autoChecks() || !kmx::net::connectedToInternet())
        return;
    // Cleared before asking, so a failure of this question is only logged, and only once, by
    // queryFailed.
    userAsked_ = false;
    query_.askFirmware(server(), form_.deviceLink().state().deviceType);
}

void UpdateHost::askFirmwareForUser()
{
    if (!kmx::net::connectedToInternet())
        return;
    userAsked_ = true;
    query_.askFirmware(server(), form_.deviceLink().state().deviceType);
}

void UpdateHost::GetConfiguratorVersionFromServer()
{
    if (!autoChecks() || !kmx::net::connectedToInternet())
        return;
    userAsked_ = false;
    // The site's own server answers both questions.
    query_.askConfigurator(server());
}

void UpdateHost::secondTick()
{
    query_.secondTick();
    fetch_.secondTick();
}

void UpdateHost::firmwareOffered(const std::string& answer)
{
    OfferPanel* panel = form_.Panel32;
    // A panel that is already showing keeps its current offer, and this answer is dropped.
    if (!panel->isHidden())
        return;
    // The offer is written into the panel even when it is not newer; in that case the panel stays
    // hidden.
    panel->setOffer(OfferPanel::FirmwareOffer, qs(answer), form_.firmwareOfferQuestion());
    // The modem's version as its monitoring record reports it (none yet: 0.0.0).
    kmx::updates::FirmwareBuild modem{0, 0, 0};
    if (const auto& record = form_.lastMonitoringRecord())
        modem = {record->version[0], record->version[1], record->version[2]};
    // When CompareBuildFW does not find the answer worth offering, message 40 is shown instead,
    // but only while page 2 is active.
    if (kmx::net::CompareBuildFW(answer, modem)) {
        panel->show();
        panel->raise();
    } else if (form_.ActivePageIndex() == 2) {
        form_.MessageShow(form_.GetMessageA(40));
    }
}

void UpdateHost::configuratorOffered(const std::string& answer)
{
    OfferPanel* panel = form_.Panel32;
    if (!panel->isHidden())
        return;
    panel->setOffer(OfferPanel::ConfiguratorOffer, qs(answer), form_.configuratorOfferQuestion());
    // The panel is shown only when offersConfigurator accepts the answer against the running
    // KMX_VERSION_STRING; otherwise it stays hidden.
    if (kmx::net::offersConfigurator(answer, KMX_VERSION_STRING)) {
        panel->show();
        panel->raise();
    }
}

void UpdateHost::queryFailed(int socketCode, const std::string& text)
{
    const QString error = QString("Update Server Error: %1 (%2)").arg(socketCode).arg(qs(text));
    // For a question the user asked, every failure is shown, not just the first one.
    if (userAsked_) {
        form_.MessageShow(error);
        return;
    }
    // An office or plant network without internet is the usual case in the field: the
    // automatic questions say so once per run, where it does not stand in the way.
    if (unreachableNoted_)
        return;
    // Nothing shown resets this flag, so automatic failures add at most one log line for the
    // lifetime of this UpdateHost.
    unreachableNoted_ = true;
    const QTime now = QTime::currentTime();
    // The hour is padded with a space and the minutes and seconds with zeros, so 9:05:07 becomes "
    // 9:05:07 - ". The language text's %s receives the full error line.
    form_.LOG_memo->appendPlainText(
        QString("%1:%2:%3 - ")
            .arg(now.hour(), 2)
            .arg(now.minute(), 2, 10, QChar('0'))
            .arg(now.second(), 2, 10, QChar('0')) +
        qs(kmx::formatText(
            form_.languageFile().GetString(
                "AutoUpdate", "Unreachable",
                "Сервер обновлений недоступен (%s); автоматическая проверка обновлений "
                "отключается в настройках облачного сервиса//\\ The update server cannot be "
                "reached (%s); the automatic update check is turned off on the cloud page"),
            {error.toStdString()})));
}

void UpdateHost::startDownload()
{
    OfferPanel* panel = form_.Panel32;
    // Kept for releaseChecked, which passes it to startRelease as the name the release must carry.
    offeredName_ = panel->offeredName().toStdString();
    // Firmware comes with its signature: only the publisher's firmware is ever flashed.
    if (!fetch_.start(server(), offeredName_, downloadsFolder.toStdString(), publisherKey,
                      KMX_VERSION_STRING, panel->offer() == OfferPanel::FirmwareOffer)) {
        // When the fetch cannot start, the user sees message 60, the same as for a missing file,
        // and the panel is hidden.
        form_.MessageShow(form_.GetMessageA(60));
        panel->hide();
        return;
    }
    progressText(form_.GetMessageA(46));
}

void UpdateHost::progressText(const QString& text)
{
    form_.Panel32->Label431->setText(text);
}

void UpdateHost::downloadConnected()
{
    progressText(form_.GetMessageA(45));
}

void UpdateHost::downloadStarted(std::uint64_t size)
{
    // For example, a file of 1048576 bytes reads as message 70 followed by " 1048576".
    progressText(form_.GetMessageA(70) + " " + QString::number(size));
}

void UpdateHost::downloadProgress(int percent)
{
    progressText(form_.GetMessageA(42));
    // The bar appears with the first progress report; endDownload later hides the whole panel.
    QProgressBar* bar = form_.Panel32->RzProgressBar3;
    bar->setValue(percent);
    bar->show();
}

QString UpdateHost::savedText(const std::string& path) const
{
    const QFileInfo file(qs(path));
    // For example, /tmp/dl/fw.bin gives message 35, "fw.bin", message 36 and then "/tmp/dl" in the
    // platform's separators.
    return form_.GetMessageA(35) + " " + file.fileName() + " " + form_.GetMessageA(36) + " " +
           QDir::toNativeSeparators(file.absolutePath());
}

QString UpdateHost::notStartedText(const std::string& path, const std::string& reason) const
{
    return savedText(path) + "\n" +
           qs(kmx::formatText(form_.languageFile().GetString(
                                  "Updates", "NotStarted",
                                  "Программа не запущена: %s//\\ The program was not started: %s"),
                              {reason}));
}

std::string UpdateHost::reasonText(Reason reason) const
{
    // Section Updates of the language file: the reasons the window names itself.
    static const struct {
        const char* key;
        const char* fallback;
    } texts[] = {
        {"NotChecked", "подпись не проверена//\\ its signature was not checked"},
        {"NoSignature", "на сервере нет подписи//\\ no signature on the server"},
        {"BadSignature", "подпись недействительна//\\ signature not valid"},
        {"NotRelease", "это не выпуск конфигуратора//\\ not a configurator release"},
    };
    // The table is indexed by the enum's value, so its rows must stay in the order of Reason.
    const auto& t = texts[static_cast<int>(reason)];
    return form_.languageFile().GetString("Updates", t.key, t.fallback);
}

QString UpdateHost::notFlashedText(const std::string& path, const std::string& reason) const
{
    return savedText(path) + "\n" +
           qs(kmx::formatText(
               form_.languageFile().GetString(
                   "Updates", "NotFlashed",
                   "Прошивка не установлена: %s//\\ The firmware was not flashed: %s"),
               {reason}));
}

void UpdateHost::endDownload()
{
    progressText(form_.GetMessageA(43));
    form_.Panel32->hide();
}

void UpdateHost::downloadSaved(const std::string& path)
{
    const OfferPanel* panel = form_.Panel32;
    const OfferPanel::Action action = panel->action();
    const OfferPanel::Offer offer = panel->offer();
    // Action and offer are read first; a file arriving here went through no signature check.
    endDownload();
    // Firmware is flashed only after its signature was checked (signedFileChecked).
    if (action == OfferPanel::DownloadAndUpdate && offer == OfferPanel::FirmwareOffer) {
        // Firmware the user asked to flash is only saved here, and the message gives the reason.
        form_.MessageShow(notFlashedText(path, reasonText(Reason::NotChecked)));
        return;
    }
    // Only a release is ever started, and only with its signature.
    if (action == OfferPanel::DownloadAndUpdate && offer == OfferPanel::ConfiguratorOffer)
        form_.MessageShow(notStartedText(path, reasonText(Reason::NotRelease)));
    else
        form_.MessageShow(savedText(path));
}

void UpdateHost::releaseChecked(const std::string& path, const kmx::Expected<bool>& verdict)
{
    const OfferPanel::Action action = form_.Panel32->action();
    endDownload();
    // A failed verification leaves the file saved, and the message names the verifier's own error.
    if (!verdict) {
        form_.MessageShow(notStartedText(path, verdict.error()));
        return;
    }
    if (action == OfferPanel::DownloadOnly) {
        form_.MessageShow(savedText(path));
        return;
    }
    // Without a publisher key nothing is started, and the user sees the same message as for any
    // other start failure.
    const kmx::Expected<bool> started =
        publisherKey ? startRelease(path, {offeredName_, *publisherKey, KMX_VERSION_STRING})
                     : kmx::Expected<bool>::failure("no publisher key");
    if (!started) {
        form_.MessageShow(notStartedText(path, started.error()));
        return;
    }
    // The new configurator takes over.
    form_.close();
}

void UpdateHost::signedFileChecked(const std::string& path, const kmx::Expected<bool>& verdict)
{
    const OfferPanel::Action action = form_.Panel32->action();
    endDownload();
    if (!verdict) {
        // Short, for the message panel; the file and its folder are named already.
        const bool unsigned_ = verdict.error().find("has no signature") != std::string::npos;
        form_.MessageShow(notFlashedText(
            path, reasonText(unsigned_ ? Reason::NoSignature : Reason::BadSignature)));
        return;
    }
    if (action == OfferPanel::DownloadOnly) {
        form_.MessageShow(savedText(path));
        return;
    }
    // The window switches to page 2 before opening the file; message 37 appears only when
    // OpenFWFileSTM accepted it and flashing was started.
    form_.SelectPage(2);
    // A file the modem cannot take has been refused with its message.
    if (form_.OpenFWFileSTM(qs(path))) {
        form_.Program_flashClick();
        form_.MessageShow(form_.GetMessageA(37));
    }
}

void UpdateHost::downloadNotOnServer()
{
    form_.MessageShow(form_.GetMessageA(60));
    form_.Panel32->hide();
}

void UpdateHost::downloadFailed(int socketCode, const std::string& text)
{
    // A negative code shows the text on its own; any other code is wrapped together with the code
    // number.
    if (socketCode < 0)
        form_.MessageShow(qs(text));
    else
        form_.MessageShow(QString("Error download server %1 (%2)").arg(socketCode).arg(qs(text)));
}
