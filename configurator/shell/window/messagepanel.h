#pragma once
// The in-window message panel MESPANEL: a framed panel above everything else with a page
// control whose tabs are never shown. Page 0 is a message with "ОК", page 1 the password
// prompt, page 2 an unused confirmation page, page 3 the progress display. The window
// decides what to show (MessageShow, ProgressStart); this class holds the controls.
#include <QFrame>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

class MessagePanel : public QFrame
{
    Q_OBJECT
public:
    explicit MessagePanel(QWidget* parent = nullptr);

    enum Page { MessagePage = 0, PasswordPage = 1, QuestionPage = 2, ProgressPage = 3 };

    // Shows the panel with exactly this page.
    void showPage(int page);
    // Puts `text` into MESLABEL. A text the label cannot hold in its designed size (a long
    // path of a backup or of a file that failed) has its widest lines shortened in the
    // middle, so that the start and the file name stay in view, and the whole text goes into
    // the label's tooltip.
    void setMessage(const QString& text);
    int currentPage() const;

    QStackedWidget* PageControlMes = nullptr;
    QLabel* MESLABEL = nullptr;
    QPushButton* OKMES = nullptr;
    QLabel* PassLabel = nullptr;
    QLineEdit* PassEdit = nullptr;
    QPushButton* PassButOK = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Lprocess = nullptr;
    QProgressBar* ProgressBar2 = nullptr;

signals:
    // Enter (character 13) in PassEdit.
    void passwordEntered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
