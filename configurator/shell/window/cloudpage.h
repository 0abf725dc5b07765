#pragma once
// Page 4 of the window, "Облачный сервис" (TabSheet13): the configuration parked on the
// configuration server under a modem's IMEI. The window's handlers run the exchange.
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CloudPage : public QWidget
{
    Q_OBJECT
public:
    explicit CloudPage(QWidget* parent = nullptr);

    QGroupBox* RzGroupBox7 = nullptr; // the configuration cloud
    QLabel* Label63 = nullptr;        // "IMEI модема"
    // The key the configuration is filed under: digits only, so a "#" can never change
    // a request. The monitoring page fills it with the attached modem's IMEI.
    QLineEdit* IMEICLOUD = nullptr;
    // The site key: configurations are filed under it apart from every other site's.
    QLabel* LabelCloudKey = nullptr;
    QLineEdit* CloudKey = nullptr;
    QPushButton* UploadConfigButton = nullptr;
    QPushButton* DownloadConfigButton = nullptr;
    QCheckBox* AutoSendConfig = nullptr;
    QCheckBox* AutoUpdateCheck = nullptr;
};
