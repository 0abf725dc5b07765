#pragma once
// The few places where the window reaches the desktop: the standard error box, the
// Yes/No question, the clipboard and the file dialogs. Each is one replaceable function, so tests
// capture the text or supply the chosen file instead of blocking.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

struct WindowDialogs {
    // The platform's standard error box (conversion errors, escaped exceptions).
    std::function<void(const QString& text)> errorBox;
    // A Yes/No question; true for Yes.
    std::function<bool(const QString& text)> question;
    // A question with three answers, for closing with unsaved edits.
    enum CloseAnswer { SaveToFile, Discard, CancelClose };
    std::function<CloseAnswer(const QString& text, const QStringList& buttons)> saveDiscardCancel;
    std::function<void(const QString& text)> setClipboardText;
    // An empty result means the dialog was cancelled.
    std::function<QString(const QString& title, const QString& filter)> openFileName;
    // The same, starting in `folder`.
    std::function<QString(const QString& title, const QString& filter, const QString& folder)>
        openFileInFolder;
    std::function<QString(const QString& title, const QString& filter, const QString& suggested)>
        saveFileName;

    // Real dialogs, owned by parent.
    static WindowDialogs desktop(QWidget* parent);
    // The box the real Yes/No question shows (screenshots show it without waiting on it).
    // Its two buttons take the texts of the parent's property kAnswerTexts (a list of two).
    static std::unique_ptr<QMessageBox> questionBox(QWidget* parent, const QString& text);
    static constexpr const char* kAnswerTexts = "questionAnswerTexts";
};
