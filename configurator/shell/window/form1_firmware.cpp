// The firmware page: its buttons run the link session's firmware update, which draws the
// page through the link host.
#include "firmwarepage.h"
#include "form1.h"
#include "linkhost.h"
#include "updatehost.h"

#include "configurator/devicelink/firmware_texts.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

kmx::FirmwareUpdate& TForm1::firmware()
{
    return link_->session().firmware();
}

void TForm1::Open_fwClick()
{
    const QString path = dialogs.openFileName(firmwarePage->Open_fw->text(), "*.bin");
    if (!path.isEmpty())
        OpenFWFileSTM(path);
}

bool TForm1::OpenFWFileSTM(const QString& path)
{
    // The file open before is given up whatever becomes of this one: the page no longer
    // names it.
    firmwarePage->clearFileTexts();
    return firmware().openFile(path.toStdString());
}

bool TForm1::firmwareValidated()
{
    return firmware().fileValidated();
}

void TForm1::TabSheet9Show()
{
    firmware().pageShown();
}

void TForm1::Program_flashClick()
{
    firmware().start();
}

void TForm1::RebootinBootClick()
{
    firmware().rebootIntoBootloader();
}

void TForm1::GetfirmwareClick()
{
    if (firmwareQuery_ == static_cast<kmx::monitoring::FirmwareVersionQuery*>(updates_.get()))
        updates_->askFirmwareForUser(); // its failure is shown in the box
    else
        firmwareQuery_->GetFirmwareVersionFromServer();
}

void TForm1::showFirmwareFileTexts()
{
    // The labels of the file the page names, and the bootloader's version it shows, in the
    // language now in use.
    const auto bootVersion = firmware().bootloaderVersion();
    if (bootVersion && !firmwarePage->BootVer->text().isEmpty())
        firmwarePage->BootVer->setText(QString::fromStdString(
            kmx::bootloaderVersionText(*bootVersion, &link_->session().lang())));
    const kmx::FirmwareFile* file = firmware().file();
    if (!file || firmwarePage->Firmware_name->text().isEmpty())
        return;
    for (const auto& [control, text] :
         kmx::firmwarePageTexts(file->header(), &link_->session().lang()))
        if (QLabel* label = firmwarePage->labelNamed(QString::fromStdString(control)))
            label->setText(QString::fromStdString(text));
}

void TForm1::showFirmwareFile(const QString& path,
                              const std::vector<kmx::monitoring::ControlText>& labels)
{
    firmwarePage->Firmware_name->setText(path);
    for (const auto& [control, text] : labels)
        if (QLabel* label = firmwarePage->labelNamed(QString::fromStdString(control)))
            label->setText(QString::fromStdString(text));
    firmwarePage->BootVer->show();
    firmwarePage->Progress_flash->show();
}
