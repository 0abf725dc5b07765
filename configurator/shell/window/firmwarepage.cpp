/*
 * Builds the firmware page as two group boxes in a vertical layout. The file group holds the open
 * button and six read-only texts. The flash group holds the program button, the progress bar, the
 * bootloader button and version, and the request button. The constructor ends with reset, so the
 * page starts in its no-file state. clearFileTexts and labelNamed work over fixed sets of these
 * labels, which the window fills.
 */
#include "firmwarepage.h"

#include "pagebuilder.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace PageBuilder;

namespace
{

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumWidth(170);
    return b;
}

// The text can be selected with the mouse for copying, but not edited.
QLabel* valueLabel(QWidget* parent, const char* name)
{
    QLabel* l = label(parent, name);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

FirmwarePage::FirmwarePage(QWidget* parent) : QWidget(parent)
{
    setObjectName("TabSheet9");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(10);

    QGridLayout* grid = nullptr;
    fileGroup_ = group(this, "FirmwareFileGroup", "Файл прошивки", &grid);
    Open_fw = button(fileGroup_, "Open_fw", "Открыть файл прошивки");
    grid->addWidget(Open_fw, 0, 0, Qt::AlignLeft);
    Firmware_name = valueLabel(fileGroup_, "Firmware_name");
    // A long path wraps anywhere rather than widening the page.
    Firmware_name->setWordWrap(true);
    // A minimum width of 1 lets the grid make the label narrower than its text, so the wrap takes
    // effect.
    Firmware_name->setMinimumWidth(1);
    grid->addWidget(Firmware_name, 1, 0);
    int row = 2;
    // Each pair stores the new label through its member pointer and places it on the next row,
    // from FWVer on row 2 to FWbuild on row 6.
    for (auto [member, name] :
         {std::pair{&FWVer, "FWVer"}, std::pair{&FWHARDVER, "FWHARDVER"},
          std::pair{&FWSize, "FWSize"}, std::pair{&FWCRC, "FWCRC"}, std::pair{&FWbuild, "FWbuild"}})
        grid->addWidget(*member = valueLabel(fileGroup_, name), row++, 0);
    outer->addWidget(fileGroup_);

    flashGroup_ = group(this, "FirmwareFlashGroup", "Обновление ПО трэкера", &grid);
    grid->setVerticalSpacing(8);
    Program_flash = button(flashGroup_, "Program_flash", "Программирование");
    grid->addWidget(Program_flash, 0, 0);
    Progress_flash = new QProgressBar(flashGroup_);
    Progress_flash->setObjectName("Progress_flash");
    // Values set on the bar are percentages from 0 to 100.
    Progress_flash->setRange(0, 100);
    Progress_flash->setTextVisible(true);
    Progress_flash->setStyleSheet(
        "QProgressBar { border: 1px solid rgb(169, 184, 216); border-radius: 2px;"
        " text-align: center; height: 16px; }"
        "QProgressBar::chunk { background: rgb(62, 98, 170); }");
    // The bar spans columns 1 and 2 beside the program button; column 1 takes the spare width.
    grid->addWidget(Progress_flash, 0, 1, 1, 2);
    RebootinBoot = button(flashGroup_, "RebootinBoot", "Войти в режим Загрузчик");
    grid->addWidget(RebootinBoot, 1, 0);
    BootVer = valueLabel(flashGroup_, "BootVer");
    grid->addWidget(BootVer, 1, 1);
    Getfirmware = button(flashGroup_, "Getfirmware", "Запрос прошивки");
    grid->addWidget(Getfirmware, 1, 2);
    grid->setColumnStretch(1, 1);
    outer->addWidget(flashGroup_);
    outer->addStretch();
    // Runs last because it touches widgets created above.
    reset();
}

void FirmwarePage::reset()
{
    Program_flash->setEnabled(false);
    clearFileTexts();
    Progress_flash->setValue(0);
    BootVer->hide();
    Progress_flash->hide();
}

void FirmwarePage::clearFileTexts()
{
    // BootVer is not in this list; reset hides it instead.
    for (QLabel* l : {Firmware_name, FWSize, FWCRC, FWVer, FWHARDVER, FWbuild})
        l->clear();
}

QLabel* FirmwarePage::labelNamed(const QString& name) const
{
    // A linear search by object name over the seven value labels. Buttons and the progress bar are
    // never found.
    for (QLabel* l : {FWVer, FWHARDVER, FWSize, FWCRC, FWbuild, BootVer, Firmware_name})
        if (l->objectName() == name)
            return l;
    return nullptr;
}
