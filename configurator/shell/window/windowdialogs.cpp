/*
 * Builds the real dialog set. Each WindowDialogs member becomes a lambda that opens the matching
 * Qt message box or file dialog on parent, titled with the application's name, or sets the
 * clipboard. questionBox is shared by question and by callers that only show the box without
 * waiting. It relabels Yes and No from the parent's kAnswerTexts property when that property holds
 * exactly two strings.
 */
#include "windowdialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

std::unique_ptr<QMessageBox> WindowDialogs::questionBox(QWidget* parent, const QString& text)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, QApplication::applicationName(),
                                             text, QMessageBox::Yes | QMessageBox::No, parent);
    // The answers in the window's language, when it has set them ("Да", "Нет").
    const QStringList answers =
        parent ? parent->property(kAnswerTexts).toStringList() : QStringList();
    // Any other count, including no parent or no property, keeps Qt's own Yes and No texts.
    if (answers.size() == 2) {
        box->button(QMessageBox::Yes)->setText(answers[0]);
        box->button(QMessageBox::No)->setText(answers[1]);
    }
    return box;
}

WindowDialogs WindowDialogs::desktop(QWidget* parent)
{
    WindowDialogs d;
    d.errorBox = [parent](const QString& text) {
        QMessageBox::critical(parent, QApplication::applicationName(), text);
    };
    d.question = [parent](const QString& text) {
        // Closing the box any way other than Yes counts as No.
        return questionBox(parent, text)->exec() == QMessageBox::Yes;
    };
    d.saveDiscardCancel = [parent](const QString& text, const QStringList& buttons) {
        QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text,
                        QMessageBox::NoButton, parent);
        // Missing button texts come out empty through QStringList::value.
        QPushButton* save = box.addButton(buttons.value(0), QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(buttons.value(1), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(buttons.value(2), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == save)
            return SaveToFile;
        // Escape and closing the box both click cancel, so anything other than save or discard
        // ends as CancelClose.
        return box.clickedButton() == discard ? Discard : CancelClose;
    };
    d.setClipboardText = [](const QString& text) { QApplication::clipboard()->setText(text); };
    d.openFileName = [parent](const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    };
    d.openFileInFolder = [parent](const QString& title, const QString& filter,
                                  const QString& folder) {
        // Starts in folder, whereas openFileName passes an empty starting directory.
        return QFileDialog::getOpenFileName(parent, title, folder, filter);
    };
    d.saveFileName = [parent](const QString& title, const QString& filter,
                              const QString& suggested) {
        // suggested is the starting path and may include a file name.
        return QFileDialog::getSaveFileName(parent, title, suggested, filter);
    };
    return d;
}
