#include "screenshots.h"

#include "cloudpage.h"
#include "form1.h"
#include "messagepanel.h"
#include "offerpanel.h"
#include "picturelabel.h"
#include "updatehost.h"
#include <QLineEdit>

#include "configurator/config/backupstore.h"
#include "configurator/devicelink/device_link.h"
#include "configurator/devicelink/firmware_file.h"
#include "configurator/shell/lang/text_format.h"
#include "firmwarepage.h"
#include "linkhost.h"

#include "common/bytes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QTabWidget>
#include <cstring>

namespace
{
constexpr int kLiveWaitMs = 20000;
constexpr int kReadConfiguration = 7; // the menu picture "read the configuration"
constexpr int kFirmwarePage = 9;      // the menu picture of the firmware page

// A firmware file for the modem's family: version 7, build 15.42.7, a 128 KiB image.
bool writeDemoFirmware(const QString& path, std::uint8_t hardware)
{
    kmx::FirmwareHeader fields;
    fields.hardware = hardware;
    fields.version = 7;
    fields.checksum = 0x5C3E;
    fields.build1 = 15;
    fields.build2 = 42;
    fields.build3 = 7;
    const kmx::Bytes bytes = kmx::encodeFirmwareFile(fields, kmx::Bytes(128 * 1024, 0));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

} // namespace

void Screenshots::renderOfferPanel(const QString& folder, const QString& prefix)
{
    OfferPanel* panel = form_.Panel32;
    panel->setOffer(OfferPanel::FirmwareOffer, "KMX_fw3_0007.0013.bin",
                    form_.firmwareOfferQuestion());
    panel->show();
    panel->raise();
    save(folder, prefix + "_offer");
    // The same offer while its file arrives.
    panel->Label431->setText(form_.GetMessageA(42));
    panel->RzProgressBar3->setValue(45);
    panel->RzProgressBar3->show();
    save(folder, prefix + "_offer_download");
    panel->setOffer(OfferPanel::NoOffer, {}, {});
    panel->hide();
    // A downloaded firmware whose signature failed: not flashed, left in the folder.
    form_.MessageShow(form_.updateHost().notFlashedText(
        QDir(form_.updateHost().downloadsFolder).filePath("KMX_fw3_0007.0013.bin").toStdString(),
        form_.updateHost().reasonText(UpdateHost::Reason::BadSignature)));
    save(folder, prefix + "_offer_refused");
    form_.OKMESClick();
}

void Screenshots::renderFirmwarePage(const QString& folder, const QString& prefix)
{
    const QString path = QDir(folder).filePath("demo_firmware.bin");
    if (!writeDemoFirmware(path, form_.deviceLink().state().deviceType))
        return;
    form_.SelectPage(2);
    if (form_.OpenFWFileSTM(path))
        save(folder, prefix + "_page2_file");
    QFile::remove(path);
    form_.SelectPage(0);
}

bool Screenshots::save(const QString& folder, const QString& name, QWidget* widget)
{
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(name + ".png");
    if (!(widget ? widget : static_cast<QWidget*>(&form_))->grab().save(path, "PNG"))
        return false;
    written_ << path;
    if (onShot)
        onShot(name);
    return true;
}

void Screenshots::renderLanguage(const QString& folder, const QString& prefix)
{
    auto* inner = form_.findChild<QTabWidget*>("RzPageControl2");
    if (inner) {
        form_.SelectPage(0);
        for (int t = 0; t < inner->count(); ++t) {
            inner->setCurrentIndex(t);
            save(folder, QString("%1_page0_tab%2").arg(prefix).arg(t));
        }
        inner->setCurrentIndex(0);
    }
    // The cloud page with an IMEI and a site key typed in.
    const QString imei = form_.IMEICLOUD->text(), key = form_.cloudPage->CloudKey->text();
    form_.IMEICLOUD->setText("350000000000011");
    form_.cloudPage->CloudKey->setText("Pumps-North-2024");
    for (int p = inner ? 1 : 0; p < TForm1::kPageCount; ++p) {
        form_.SelectPage(p);
        save(folder, QString("%1_page%2").arg(prefix).arg(p));
    }
    form_.IMEICLOUD->setText(imei);
    form_.cloudPage->CloudKey->setText(key);
    form_.SelectPage(0);
    // The file menu of the open and save pictures (right button) on its own.
    emit form_.MImage[1]->customContextMenuRequested(QPoint(24, 24));
    save(folder, prefix + "_filemenu", form_.FileMenu);
    form_.FileMenu->hide();
    renderFirmwarePage(folder, prefix);
    renderOfferPanel(folder, prefix);

    form_.MessageShow(form_.GetMessageA(4));
    save(folder, prefix + "_message");
    // The message after a write, which names the backup made before it.
    const std::string backup = form_.linkHost().backups().folder() + "/" +
                               kmx::config::backupName("866104058312345") + "_20261217-100500.fcg";
    form_.MessageShow(form_.GetMessageA(7) + "\n" +
                      QString::fromStdString(kmx::formatText(
                          form_.languageFile().GetString("Backups", "Saved", "%s"), {backup})));
    save(folder, prefix + "_written");
    form_.showPasswordPage();
    save(folder, prefix + "_password");
    form_.ProgressStart(3, 10, form_.GetMessageA(2));
    save(folder, prefix + "_progress");
    form_.ProgressEnd("0");
}

bool Screenshots::waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

void Screenshots::runWithModem()
{
    // The search connects and the poll brings the first records.
    if (!waitFor([this] { return form_.monitoringRecordsShown() > 0; }, kLiveWaitMs))
        return;
    // The value grid is filled only once a configuration was read on this connection.
    form_.MenuImageClick(kReadConfiguration);
    if (!waitFor([this] { return form_.deviceLink().state().configExchanged; }, kLiveWaitMs))
        return;
    form_.OKMESClick();
    const int shown = form_.monitoringRecordsShown();
    waitFor([&] { return form_.monitoringRecordsShown() > shown; }, kLiveWaitMs);
}

void Screenshots::renderFirmwareTransfer(const QString& folder)
{
    if (!form_.deviceLink().state().connected)
        return;
    const QString path = QDir(folder).filePath("demo_firmware.bin");
    if (!writeDemoFirmware(path, form_.deviceLink().state().deviceType))
        return;
    form_.MenuImageClick(kFirmwarePage);
    if (form_.OpenFWFileSTM(path)) {
        form_.Program_flashClick();
        // One shot in each language while the blocks go; the switch goes back at the end.
        for (int percent : {30, 60}) {
            if (!waitFor([&] { return form_.firmware().progress() >= percent; }, kLiveWaitMs))
                break;
            form_.OKMESClick(); // "the device restarts" of the restart into the bootloader
            save(folder,
                 (form_.language() == "english" ? "en" : "ru") + QString("_page2_flashing"));
            form_.LangImageClick();
        }
        waitFor([this] { return !form_.firmware().flashing(); }, kLiveWaitMs);
        save(folder, (form_.language() == "english" ? "en" : "ru") + QString("_page2_flashed"));
        form_.OKMESClick();
    }
    QFile::remove(path);
}

QStringList Screenshots::renderAll(const QString& folder)
{
    written_.clear();
    if (!QDir().mkpath(folder))
        return {};
    // With a modem present, the monitoring page is shown with its live values: wait for the
    // search to connect and the first records to arrive.
    if (form_.deviceLink().state().present)
        runWithModem();
    // Both languages; the switch goes back at the end.
    for (int pass = 0; pass < 2; ++pass) {
        renderLanguage(folder, form_.language() == "english" ? "en" : "ru");
        form_.LangImageClick();
    }
    // With a modem, the firmware page also shows a transfer under way.
    renderFirmwareTransfer(folder);
    return written_;
}
