#pragma once
// The remote configuration page (TabSheet12). It holds the transparent-channel group: the
// modem's port (TransPort), its rate (TransBaud) and the button that opens the channel.
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class RemotePage : public QWidget
{
    Q_OBJECT
public:
    explicit RemotePage(QWidget* parent = nullptr);

    QGroupBox* RzGroupBox8 = nullptr; // "Прозрачный режим"
    QComboBox* TransPort = nullptr;
    QLineEdit* TransBaud = nullptr;
    QPushButton* OpenTransPort = nullptr;
};
