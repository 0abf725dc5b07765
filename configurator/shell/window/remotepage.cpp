/*
 * Builds the remote configuration page as two framed groups. The first holds the
 * remote-configuration port row, the allowed-callers field and a state label. The second holds the
 * transparent-channel row: port list, rate field and open button. The widgets are public members
 * with object names so other code can find and drive them, and no signals are connected here.
 * Button1 keeps its open or closed state in a dynamic "tag" property that only buttonTag and
 * setButtonTag touch.
 */
#include "remotepage.h"

#include "limitedit.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// Five typed digits cover every port number up to 65535.
constexpr int kPortDigits = 5;
constexpr int kAllowChars = 1024; // a few dozen networks
} // namespace

RemotePage::RemotePage(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);

    RzGroupBox5 = new QGroupBox("Удаленное конфигурирование", this);
    RzGroupBox5->setObjectName("RzGroupBox5");
    auto* box = new QVBoxLayout(RzGroupBox5);
    auto* portRow = new QHBoxLayout;
    Label50 = new QLabel("Порт", RzGroupBox5);
    Label50->setObjectName("Label50");
    RconfPort = new LimitEdit(RzGroupBox5);
    RconfPort->setObjectName("RconfPort");
    // Digits only plus the typing limit refuse letters and a sixth digit as they are typed.
    RconfPort->setDigitsOnly(true);
    RconfPort->setTypingLimit(kPortDigits);
    RconfPort->setText("12500");
    RconfPort->setFixedWidth(60);
    Button1 = new QPushButton("Открыть", RzGroupBox5);
    Button1->setObjectName("Button1");
    // Starts at 0, the closed state, matching the initial "Порт закрыт" label.
    setButtonTag(0);
    portRow->addWidget(Label50);
    portRow->addWidget(RconfPort);
    portRow->addWidget(Button1);
    portRow->addStretch();
    auto* allowRow = new QHBoxLayout;
    LabelRemoteAllow = new QLabel("Кто может звонить", RzGroupBox5);
    LabelRemoteAllow->setObjectName("LabelRemoteAllow");
    RemoteAllow = new QLineEdit(RzGroupBox5);
    RemoteAllow->setObjectName("RemoteAllow");
    RemoteAllow->setMaxLength(kAllowChars);
    allowRow->addWidget(LabelRemoteAllow);
    // Stretch factor 1 lets the networks field take the row's spare width.
    allowRow->addWidget(RemoteAllow, 1);
    ConfServState = new QLabel("Порт закрыт", RzGroupBox5);
    ConfServState->setObjectName("ConfServState");
    ConfServState->setWordWrap(true);
    box->addLayout(portRow);
    box->addLayout(allowRow);
    box->addWidget(ConfServState);
    layout->addWidget(RzGroupBox5);

    RzGroupBox8 = new QGroupBox("Прозрачный режим", this);
    RzGroupBox8->setObjectName("RzGroupBox8");
    auto* row = new QHBoxLayout(RzGroupBox8);
    TransPort = new QComboBox(RzGroupBox8);
    TransPort->setObjectName("TransPort");
    // Indexes travel to the modem: 0 GSM, 1 RS232, 2 RS485, 3 RF1, 4 RF2.
    TransPort->addItems({"GSM PORT", "RS232 PORT", "RS485 PORT", "RF1 PORT", "RF2 PORT"});
    TransBaud = new QLineEdit("115200", RzGroupBox8);
    TransBaud->setObjectName("TransBaud");
    // Only the length is capped here; the rate field has no digit rule.
    TransBaud->setMaxLength(10);
    TransBaud->setFixedWidth(80);
    OpenTransPort = new QPushButton("Открыть", RzGroupBox8);
    OpenTransPort->setObjectName("OpenTransPort");
    row->addWidget(TransPort);
    row->addWidget(TransBaud);
    row->addWidget(OpenTransPort);
    row->addStretch();
    layout->addWidget(RzGroupBox8);
    layout->addStretch();
}

int RemotePage::buttonTag() const
{
    // QVariant::toInt yields 0 for a missing or non-numeric property, which reads as closed.
    return Button1->property("tag").toInt();
}

void RemotePage::setButtonTag(int tag)
{
    Button1->setProperty("tag", tag);
}
