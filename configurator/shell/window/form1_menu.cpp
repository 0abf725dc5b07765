// The picture menu's commands.
#include "form1.h"
#include "linkhost.h"
#include "messagepanel.h"
#include "remotepage.h"

#include "configurator/config/editrules.h"

#include <QComboBox>
#include <QLineEdit>

void TForm1::MenuImageClick(int tag)
{
    switch (tag) {
    case 0:
        Load_default();
        SelectPage(0);
        break;
    case 1:
        OpenConfig();
        SelectPage(0);
        break;
    case 2:
        SaveConfig();
        break;
    case 3:
        SelectPage(3);
        break;
    case 4:
        SelectPage(1);
        break;
    case 5:
        SelectPage(0);
        break;
    case 6:
        link_->session().startWrite();
        break;
    case 7:
        link_->session().startRead();
        break;
    case 8:
        link_->session().startRestart();
        break;
    case 9:
        SelectPage(2);
        break;
    case 10:
        SelectPage(4);
        break;
    default:
        break;
    }
}

void TForm1::showPasswordPage()
{
    // Empty, so what is typed is the whole password (a hidden preset would be sent in
    // front of it).
    MESPANEL->PassEdit->clear();
    MESPANEL->showPage(MessagePanel::PasswordPage);
    MESPANEL->PassEdit->setFocus();
}

void TForm1::PassButOKClick()
{
    if (MESPANEL->PassEdit->text().isEmpty()) {
        MESPANEL->PassEdit->setFocus(); // nothing typed yet: nothing to send
        return;
    }
    const auto value = kmx::config::UserStrToInt(MESPANEL->PassEdit->text().toStdString());
    if (!value) {
        showError(QString::fromStdString(value.error())); // the page stays
        return;
    }
    link_->session().sendPassword(*value);
}

void TForm1::PassEditKeyPress(QChar key)
{
    if (key == QChar(13))
        PassButOKClick();
}

void TForm1::OpenTransPortClick()
{
    const auto baud = kmx::config::UserStrToInt(remotePage->TransBaud->text().toStdString());
    if (!baud) {
        showError(QString::fromStdString(baud.error()));
        return;
    }
    const std::int64_t sent =
        link_->session().openTransparentChannel(remotePage->TransPort->currentIndex(), *baud);
    remotePage->TransBaud->setText(QString::number(sent));
}
