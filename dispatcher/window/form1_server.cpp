// The server settings page.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "form1.h"

using namespace kmx;
using namespace kmx::disp;

// The settings page is the second tab (index 1).
void TForm1::buildServerPage()
{
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    RzPageControl1->addTab(TabSheet2, QStringLiteral("Настройки"));
    auto* box = new QGroupBox(QStringLiteral("Параметры сервера"), TabSheet2);
    box->setGeometry(8, 6, 420, 206);
    // Each label sits 3 pixels lower than its row's y, so its text lines up with the 21-pixel edit
    // at that y. It is returned so a caller can hide it.
    auto label = [box](const char* text, int y) {
        auto* l = new QLabel(QString::fromUtf8(text), box);
        l->setGeometry(12, y + 3, 200, 14);
        return l;
    };
    label("Порт модемов", 22);
    MPORT = digitsEdit(box, "MPORT", 9);
    MPORT->setGeometry(216, 22, 80, 21);
    label("Порт диспетчера", 48);
    DPORT = digitsEdit(box, "DPORT", 9);
    DPORT->setGeometry(216, 48, 80, 21);
    label("Диапазон назначаемых портов", 74);
    TCPMIN = digitsEdit(box, "TCPMIN", 9);
    TCPMIN->setGeometry(216, 74, 80, 21);
    TCPMAX = digitsEdit(box, "TCPMAX", 9);
    TCPMAX->setGeometry(302, 74, 80, 21);
    // The first COM port number is kept and sent back, never shown.
    label("Стартовый номер COM порта", 100)->hide();
    COMPORT = digitsEdit(box, "COMPORT", 9);
    COMPORT->setGeometry(216, 100, 80, 21);
    COMPORT->hide();
    // The login row takes over y = 100, the same geometry as the hidden COM port row.
    label("Логин диспетчера", 100);
    DISPLOGIN = new QLineEdit(box);
    DISPLOGIN->setObjectName("DISPLOGIN");
    DISPLOGIN->setMaxLength(5);
    DISPLOGIN->setGeometry(216, 100, 80, 21);
    label("Пароль диспетчера", 126);
    DISPPASS = new QLineEdit(box);
    DISPPASS->setObjectName("DISPPASS");
    DISPPASS->setMaxLength(9);
    DISPPASS->setEchoMode(QLineEdit::Password);
    DISPPASS->setGeometry(216, 126, 80, 21);
    label("Повторите ввод", 152);
    CDISPPASS = new QLineEdit(box);
    CDISPPASS->setObjectName("CDISPPASS");
    CDISPPASS->setMaxLength(9);
    CDISPPASS->setEchoMode(QLineEdit::Password);
    CDISPPASS->setGeometry(216, 152, 80, 21);

    Button3 = new QPushButton(QStringLiteral("Изменить настройки"), TabSheet2);
    Button3->setObjectName("Button3");
    Button3->setGeometry(440, 14, 170, 25);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    Button6 = new QPushButton(QStringLiteral("Создать пару COM портов"), TabSheet2);
    Button6->setObjectName("Button6");
    Button6->setGeometry(440, 46, 170, 25);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
}

// Numbers are shown in decimal and the credentials are converted from std::string as UTF-8.
void TForm1::ViewServerParams(const ServerParamsRecord& r)
{
    MPORT->setText(QString::number(r.modemPort));
    DPORT->setText(QString::number(r.dispatcherPort));
    TCPMIN->setText(QString::number(r.tcpMin));
    TCPMAX->setText(QString::number(r.tcpMax));
    COMPORT->setText(QString::number(r.startComPort));
    DISPLOGIN->setText(QString::fromStdString(r.credentials.login));
    DISPPASS->setText(QString::fromStdString(r.credentials.password));
    CDISPPASS->clear(); // any change of settings needs the password typed again
}

// This only sends the request; the answer comes back through serverParamsReceived into
// ViewServerParams.
void TForm1::GetServerParams()
{
    session_->requestServerParams();
}

void TForm1::Button3Click()
{
    // All eight texts go to the session as typed, including the hidden COM port and the repeated
    // password; the checks and their messages are left to applyServerPage.
    session_->applyServerPage({MPORT->text(), DPORT->text(), TCPMIN->text(), TCPMAX->text(),
                               COMPORT->text(), DISPLOGIN->text(), DISPPASS->text(),
                               CDISPPASS->text()});
}
