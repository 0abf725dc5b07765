// The firmware page: a firmware file opened through the file dialog is checked, shown, and
// enables programming only when it passes.
#include "windowfixture.h"

#include "firmwarepage.h"
#include "linkhost.h"
#include "messagepanel.h"

#include "configurator/devicelink/tests/firmware_samples.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace kmx::test
{
namespace
{

using firmware_samples::FirmwareSample;

// Adds helpers that open the window on the firmware page and feed it a file through the stubbed
// open dialog; dialogFilter keeps the filter that dialog was last given.
class FirmwarePageTest : public WindowTest
{
protected:
    // The window on the firmware page with a modem of `deviceType` identified.
    FirmwarePage& page(std::uint8_t deviceType = 0x1A)
    {
        TForm1& f = showWindow();
        // The device type goes into the link state before page 2 is selected; the refusal rows
        // later test a file's family against it.
        f.deviceLink().state().deviceType = deviceType;
        f.SelectPage(2);
        return *f.firmwarePage;
    }
    // Writes the sample and opens it through "Открыть файл прошивки".
    QString openThroughDialog(const FirmwareSample& sample, const char* name = "fw.bin")
    {
        const QString path = QString::fromStdString(home->file(name));
        writeFile(path.toStdString(), firmware_samples::firmwareBytes(sample));
        // Replaces the dialog stub, so the click below gets this path without a real dialog and
        // records the filter it was asked with.
        form->dialogs.openFileName = [&](const QString&, const QString& filter) {
            dialogFilter = filter;
            return path;
        };
        form->firmwarePage->Open_fw->click();
        return path;
    }
    QString dialogFilter;
};

TEST_F(FirmwarePageTest, AGoodFileFillsThePageAndEnablesProgramming)
{
    FirmwarePage& p = page();
    EXPECT_FALSE(p.Program_flash->isEnabled());
    EXPECT_TRUE(p.BootVer->isHidden());
    EXPECT_TRUE(p.Progress_flash->isHidden());

    // Hardware 0x0A for the default 0x1A modem: the low four bits of 0x1A are 0xA, so the file
    // passes.
    const QString path = openThroughDialog({.hardware = 0x0A});
    EXPECT_EQ(dialogFilter, "*.bin");
    EXPECT_EQ(panelMessage(), "");
    EXPECT_TRUE(form->firmwareValidated());
    EXPECT_TRUE(p.Program_flash->isEnabled());
    EXPECT_EQ(p.Firmware_name->text(), path);
    EXPECT_EQ(p.FWVer->text(), "Версия прошивки: 7");
    EXPECT_EQ(p.FWHARDVER->text(), "Версия железа: 2G KMX-232/485");
    EXPECT_EQ(p.FWSize->text(), "Размер прошивки: 3012 byte(s)");
    EXPECT_EQ(p.FWCRC->text(), "Контрольная сумма: 0x1A2B");
    EXPECT_EQ(p.FWbuild->text(), "Номер сборки: 0015.0042.07");
    EXPECT_FALSE(p.BootVer->isHidden());
    EXPECT_FALSE(p.Progress_flash->isHidden());

    // The open file's labels follow a language switch, there and back.
    form->LangImageClick();
    // One switch to English rewrites every label of the open file; the second switch must restore
    // the Russian text and keep the name.
    EXPECT_EQ(p.FWVer->text(), "Firmware version: 7");
    EXPECT_EQ(p.FWHARDVER->text(), "Hardware: 2G KMX-232/485");
    EXPECT_EQ(p.FWSize->text(), "Firmware size: 3012 byte(s)");
    EXPECT_EQ(p.FWCRC->text(), "Checksum: 0x1A2B");
    EXPECT_EQ(p.FWbuild->text(), "Build number: 0015.0042.07");
    form->LangImageClick();
    EXPECT_EQ(p.FWVer->text(), "Версия прошивки: 7");
    EXPECT_EQ(p.Firmware_name->text(), path);
    // So does the version of a bootloader that answered.
    form->firmware().bootloaderIdentified(0x21, 0x0A);
    // bootloaderIdentified(0x21, 0x0A) is shown as v2.1: the two hex digits of the first argument
    // become major and minor.
    EXPECT_EQ(p.BootVer->text(), "Версия загрузчика: v2.1");
    form->LangImageClick();
    EXPECT_EQ(p.BootVer->text(), "Bootloader version: v2.1");
    form->LangImageClick();

    // A cancelled dialog changes nothing.
    form->dialogs.openFileName = [](const QString&, const QString&) { return QString(); };
    // An empty path from the dialog is a cancel, so the earlier file stays open and programming
    // stays enabled.
    p.Open_fw->click();
    EXPECT_TRUE(p.Program_flash->isEnabled());
    EXPECT_EQ(p.Firmware_name->text(), path);

    // Shown again, the page starts empty.
    form->SelectPage(1);
    // Leaving for page 1 and coming back clears the page and disables programming again.
    form->SelectPage(2);
    EXPECT_FALSE(p.Program_flash->isEnabled());
    EXPECT_EQ(p.FWVer->text(), "");
    EXPECT_EQ(p.Firmware_name->text(), "");
    EXPECT_TRUE(p.Progress_flash->isHidden());
}

TEST_F(FirmwarePageTest, ARefusedFileShowsWhyAndLeavesProgrammingDisabled)
{
    // Each row holds a trace label, the modem's device type, how the sample differs from a good
    // file, and a text the panel message must contain.
    const struct {
        const char* what;
        std::uint8_t modem;
        FirmwareSample sample;
        QString message;
    } rows[] = {
        {"no QDFW", 0x1A, {.magic = "QDFX"}, "Неверный формат данных"},
        {"family 0x0B for a 0x1A modem",
         0x1A,
         {.hardware = 0x0B},
         "Прошивка предназначена для прибора другого типа"},
        {"cut short",
         0x1A,
         {.missing = 452},
         "обрезан: в нём 2560 байт, а по заголовку должно "
         "быть 3012"},
        {"shorter than its header", 0x1A, {.imageSize = 0, .missing = 100}, "обрезан"},
    };
    // Each row gets a fresh window: form.reset() at the end drops the previous one, so page()
    // builds another.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FirmwarePage& p = page(row.modem);
        // A good file first: the refused one must also give up the one open before.
        openThroughDialog({.hardware = row.modem});
        // ASSERT, because the refusal must be seen to withdraw an enabled Program button rather
        // than one that was never enabled.
        ASSERT_TRUE(p.Program_flash->isEnabled());
        openThroughDialog(row.sample, "refused.bin");
        // The test checks that the message contains the text, not that it equals it. For example,
        // 452 bytes missing from 3012 leave 2560, and those two sizes are the figures quoted.
        EXPECT_TRUE(panelMessage().contains(row.message)) << panelMessage().toStdString();
        EXPECT_FALSE(p.Program_flash->isEnabled());
        EXPECT_FALSE(form->firmwareValidated());
        // Neither the refused name nor the good file opened before it is left on the page.
        EXPECT_EQ(p.Firmware_name->text(), "");
        EXPECT_EQ(p.FWVer->text(), "");
        form.reset();
    }
}

TEST_F(FirmwarePageTest, TheFamilyIsTheLowFourBitsUnlessTheBootloaderLiftsTheCheck)
{
    FirmwarePage& p = page(0x1A);
    openThroughDialog({.hardware = 0x0A});
    EXPECT_TRUE(p.Program_flash->isEnabled()) << panelMessage().toStdString();
    EXPECT_EQ(p.FWHARDVER->text(), "Версия железа: 2G KMX-232/485");

    // The low four bits of 0x0B differ from the modem's 0xA, so this file is refused.
    openThroughDialog({.hardware = 0x0B});
    EXPECT_EQ(panelMessage(), "Прошивка предназначена для прибора другого типа");
    EXPECT_FALSE(p.Program_flash->isEnabled());

    // The refusal message is dismissed before hardwareOverride is set; with the override, the same
    // 0x0B file opens with no message.
    form->OKMESClick();
    form->deviceLink().state().hardwareOverride = true;
    openThroughDialog({.hardware = 0x0B});
    EXPECT_EQ(panelMessage(), "");
    EXPECT_TRUE(p.Program_flash->isEnabled());
}

TEST_F(FirmwarePageTest, AFileThatCannotBeOpenedShowsTheSystemsReason)
{
    FirmwarePage& p = page();
    // The file is opened directly, bypassing the dialog; the panel must carry the file name and
    // the system's error text, and a directory fails as well.
    EXPECT_FALSE(form->OpenFWFileSTM(QString::fromStdString(home->file("none.bin"))));
    EXPECT_TRUE(panelMessage().contains("none.bin")) << panelMessage().toStdString();
    EXPECT_TRUE(panelMessage().contains("No such file or directory"))
        << panelMessage().toStdString();
    EXPECT_FALSE(form->OpenFWFileSTM(QString::fromStdString(home->path())));
    EXPECT_TRUE(panelMessage().contains("Is a directory")) << panelMessage().toStdString();
    EXPECT_FALSE(p.Program_flash->isEnabled());
}

} // namespace
} // namespace kmx::test
