#pragma once
// Page 2 of the window, "Обновление ПО трэкера" (TabSheet9): the firmware file and what it
// holds, the programming with its progress, the bootloader's version and the two buttons
// that reach the modem's bootloader and the update server. The window's handlers fill it.
#include <QWidget>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

class FirmwarePage : public QWidget
{
    Q_OBJECT
public:
    explicit FirmwarePage(QWidget* parent = nullptr);

    // The page as it is shown with no file: programming disabled, the file's texts empty,
    // the bar at 0, the bootloader version and the bar hidden.
    void reset();
    // The texts of an open file emptied (a file given up).
    void clearFileTexts();
    // A label of this page by its control name; nullptr when it is not on this page.
    QLabel* labelNamed(const QString& name) const;

    QPushButton* Open_fw = nullptr;  // "Открыть файл прошивки"
    QLabel* Firmware_name = nullptr; // the open file's path
    QLabel* FWVer = nullptr;
    QLabel* FWHARDVER = nullptr;
    QLabel* FWSize = nullptr;
    QLabel* FWCRC = nullptr;
    QLabel* FWbuild = nullptr;
    QPushButton* Program_flash = nullptr; // "Программирование"
    QProgressBar* Progress_flash = nullptr;
    QLabel* BootVer = nullptr;
    QPushButton* RebootinBoot = nullptr; // "Войти в режим Загрузчик"
    QPushButton* Getfirmware = nullptr;  // "Запрос прошивки"

private:
    QGroupBox* fileGroup_ = nullptr;
    QGroupBox* flashGroup_ = nullptr;
};
