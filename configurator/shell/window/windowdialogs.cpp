#include "windowdialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMessageBox>

WindowDialogs WindowDialogs::desktop(QWidget* parent)
{
    WindowDialogs d;
    d.errorBox = [parent](const QString& text) {
        QMessageBox::critical(parent, QApplication::applicationName(), text);
    };
    d.question = [parent](const QString& text) {
        return QMessageBox::question(parent, QApplication::applicationName(), text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    d.setClipboardText = [](const QString& text) { QApplication::clipboard()->setText(text); };
    d.openFileName = [parent](const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    };
    d.saveFileName = [parent](const QString& title, const QString& filter,
                              const QString& suggested) {
        return QFileDialog::getSaveFileName(parent, title, suggested, filter);
    };
    return d;
}
