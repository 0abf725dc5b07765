// The firmware page: opening and checking a firmware file, the page's buttons.
#include "firmwarepage.h"
#include "form1.h"
#include "linkhost.h"

#include "configurator/devicelink/firmware_texts.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

void TForm1::Open_fwClick()
{
    const QString path = dialogs.openFileName("Открыть файл прошивки", "*.bin");
    if (!path.isEmpty())
        OpenFWFileSTM(path);
}

bool TForm1::OpenFWFileSTM(const QString& path)
{
    // The file open before is given up whatever becomes of this one, and the page no
    // longer names it.
    firmwareFile_.reset();
    firmwarePage->Program_flash->setEnabled(false);
    firmwarePage->clearFileTexts();
    const kmx::LinkState& state = deviceLink().state();
    auto file = kmx::FirmwareFile::open(path.toStdString(), state.deviceType,
                                        state.hardwareOverride, languageFile());
    if (!file) {
        MessageShow(QString::fromStdString(file.error()));
        return false;
    }
    for (const auto& [control, text] : kmx::firmwarePageTexts(file->header()))
        if (QLabel* label = firmwarePage->labelNamed(QString::fromStdString(control)))
            label->setText(QString::fromStdString(text));
    firmwarePage->BootVer->show();
    firmwarePage->Progress_flash->show();
    firmwareFile_.emplace(std::move(file).value());
    firmwarePage->Program_flash->setEnabled(true);
    firmwarePage->Firmware_name->setText(path);
    return true;
}

bool TForm1::firmwareValidated() const
{
    return firmwareFile_.has_value();
}

void TForm1::TabSheet9Show()
{
    if (!deviceLink().state().firmwareUpdating)
        firmwarePage->reset();
}

void TForm1::RebootinBootClick()
{
    deviceLink().ResetDevice(1);
}

void TForm1::setFirmwareProgress(int percent)
{
    firmwarePage->Progress_flash->setValue(percent);
}

void TForm1::showBootloaderVersion(std::uint8_t version)
{
    firmwarePage->BootVer->setText(QString::fromStdString(kmx::bootloaderVersionText(version)));
}

void TForm1::GetfirmwareClick()
{
    firmwareQuery_->GetFirmwareVersionFromServer();
}
