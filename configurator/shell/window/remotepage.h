#pragma once
// The remote configuration page (TabSheet12): the remote-configuration port (RzGroupBox5:
// the port RconfPort, the button Button1 that opens and closes it, the networks that may
// call RemoteAllow, the state ConfServState)
// and the transparent-channel group: the modem's port (TransPort), its rate (TransBaud) and
// the button that opens the channel.
#include <QWidget>

class LimitEdit;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class RemotePage : public QWidget
{
    Q_OBJECT
public:
    explicit RemotePage(QWidget* parent = nullptr);

    // Button1's tag: 0 while the port is closed, 1 while it is open.
    int buttonTag() const;
    void setButtonTag(int tag);

    QGroupBox* RzGroupBox5 = nullptr; // "Удаленное конфигурирование"
    QLabel* Label50 = nullptr;        // "Порт"
    LimitEdit* RconfPort = nullptr;   // digits only, at most 5, not saved
    QPushButton* Button1 = nullptr;   // "Открыть"
    QLabel* ConfServState = nullptr;  // "Порт закрыт" until the port is opened
    // Who may call: networks (ADDRESS[/BITS]) separated by commas, empty for anyone;
    // "RemoteAllow" of the settings file.
    QLabel* LabelRemoteAllow = nullptr;
    QLineEdit* RemoteAllow = nullptr;

    QGroupBox* RzGroupBox8 = nullptr; // "Прозрачный режим"
    QComboBox* TransPort = nullptr;
    QLineEdit* TransBaud = nullptr;
    QPushButton* OpenTransPort = nullptr;
};
