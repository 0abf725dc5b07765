// The picture menu's commands.
#include "form1.h"
#include "linkhost.h"
#include "messagepanel.h"
#include "remotepage.h"

#include "picturelabel.h"

#include "common/paths.h"
#include "configurator/config/editrules.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>

// Builds one menu shared by menu images 1 and 2, shown on a right-click. Its action texts are set
// each time it pops up, so they follow a language switch without the menu being rebuilt. Its open
// action runs the same command as menu tag 1.
void TForm1::buildFileMenu()
{
    FileMenu = new QMenu(this);
    FileMenu->setObjectName("FileMenu");
    QAction* open = FileMenu->addAction(QString());
    open->setObjectName("OpenConfigAction");
    connect(open, &QAction::triggered, this, [this] { MenuImageClick(1); });
    QAction* backups = FileMenu->addAction(QString());
    backups->setObjectName("OpenBackupsAction");
    connect(backups, &QAction::triggered, this, &TForm1::OpenBackupsClick);
    for (const int i : {1, 2}) {
        MImage[i]->setContextMenuPolicy(Qt::CustomContextMenu);
        // The lambda keeps pointers to the two actions, which FileMenu owns as their parent, so
        // they live as long as the menu.
        connect(MImage[i], &QWidget::customContextMenuRequested, this,
                [this, i, open, backups](const QPoint& at) {
                    // The texts of the language now in use.
                    open->setText(GetString("Menu", "Open_config"));
                    backups->setText(QString::fromStdString(languageFile().GetString(
                        "Backups", "Folder",
                        "Резервные копии конфигурации модемов ...//\\ Modem configuration "
                        "backups ...")));
                    // The signal gives a point in the image's own coordinates, and popup() wants
                    // screen coordinates, so the point is mapped first.
                    FileMenu->popup(MImage[i]->mapToGlobal(at));
                });
    }
}

void TForm1::OpenBackupsClick()
{
    // The backups made before every write: one is opened as any configuration file is.
    const QString folder = QString::fromStdString(link_->backups().folder());
    (void)kmx::makeFolders(folder.toStdString(), 0700); // the dialog says what it finds
    // The dialog title is the action's text as it was last set when the menu popped up; the lookup
    // depends on the object name given in buildFileMenu.
    const QString title = FileMenu->findChild<QAction*>("OpenBackupsAction")->text();
    // openFileInFolder is optional; when it is not set the path stays empty and nothing opens.
    const QString path = dialogs.openFileInFolder
                             ? dialogs.openFileInFolder(title, "*.fcg (*.fcg);;* (*)", folder)
                             : QString();
    if (path.isEmpty())
        return;
    if (!OpenFromFile(path))
        MessageShow(GetMessageA(65));
    // Page 0 is selected whether or not the file opened.
    SelectPage(0);
}

// Maps the menu image's tag to a command. Tags 0 and 1 load or open a configuration and then show
// page 0. Tag 2 saves and keeps the page. Tags 6 to 8 start a session exchange. Tags 3, 4, 5, 9
// and 10 only select a page; for example, tag 4 selects page 1. Any other tag does nothing.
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

// The typed text is parsed by UserStrToInt; only a parsed value is sent to the session.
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
    // Character 13 is a carriage return, so Enter in the password field acts as the OK button.
    if (key == QChar(13))
        PassButOKClick();
}

// The typed rate is parsed first; a bad one is reported and no channel opens.
void TForm1::OpenTransPortClick()
{
    const auto baud = kmx::config::UserStrToInt(remotePage->TransBaud->text().toStdString());
    if (!baud) {
        showError(QString::fromStdString(baud.error()));
        return;
    }
    const std::int64_t sent =
        link_->session().openTransparentChannel(remotePage->TransPort->currentIndex(), *baud);
    // The field is rewritten with the rate the session returns, so it shows what was sent rather
    // than what was typed.
    remotePage->TransBaud->setText(QString::number(sent));
}
