#include "remotepage.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

RemotePage::RemotePage(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    RzGroupBox8 = new QGroupBox("Прозрачный режим", this);
    RzGroupBox8->setObjectName("RzGroupBox8");
    auto* row = new QHBoxLayout(RzGroupBox8);
    TransPort = new QComboBox(RzGroupBox8);
    TransPort->setObjectName("TransPort");
    // Indexes travel to the modem: 0 GSM, 1 RS232, 2 RS485, 3 RF1, 4 RF2.
    TransPort->addItems({"GSM PORT", "RS232 PORT", "RS485 PORT", "RF1 PORT", "RF2 PORT"});
    TransBaud = new QLineEdit("115200", RzGroupBox8);
    TransBaud->setObjectName("TransBaud");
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
