#include "messagepanel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>

namespace
{
constexpr int kWidth = 462;
constexpr int kHeight = 121;
constexpr int kFrame = 2;
} // namespace

MessagePanel::MessagePanel(QWidget* parent) : QFrame(parent)
{
    setObjectName("MESPANEL");
    setFixedSize(kWidth, kHeight);
    setStyleSheet("#MESPANEL { background: white; border: 2px solid rgb(62, 98, 170); }"
                  "#Lprocess { color: rgb(62, 98, 170); font-weight: bold; }"
                  "#MESLABEL { font-weight: bold; }"
                  "#ProgressBar2 { border: 1px solid rgb(62, 98, 170); background: white; }"
                  "#ProgressBar2::chunk { background: rgb(62, 98, 170); }");
    hide();

    PageControlMes = new QStackedWidget(this);
    PageControlMes->setObjectName("PageControlMes");
    PageControlMes->setGeometry(kFrame, kFrame, kWidth - 2 * kFrame, kHeight - 2 * kFrame);

    // Page 0: a message.
    auto* messagePage = new QWidget;
    MESLABEL = new QLabel(messagePage);
    MESLABEL->setObjectName("MESLABEL");
    MESLABEL->setAlignment(Qt::AlignCenter);
    MESLABEL->setWordWrap(true);
    MESLABEL->setGeometry(10, 18, 438, 43);
    OKMES = new QPushButton("ОК", messagePage);
    OKMES->setObjectName("OKMES");
    OKMES->setGeometry((kWidth - 2 * kFrame - 90) / 2, 76, 90, 26);
    // Outside a dialog a button takes only Space; the panel's buttons take Enter as well.
    OKMES->setAutoDefault(true);
    PageControlMes->addWidget(messagePage);

    // Page 1: the modem's access password.
    auto* passwordPage = new QWidget;
    PassLabel = new QLabel("Введите пароль", passwordPage);
    PassLabel->setObjectName("PassLabel");
    PassLabel->setAlignment(Qt::AlignCenter);
    PassLabel->setGeometry(10, 12, 438, 20);
    PassEdit = new QLineEdit(passwordPage);
    PassEdit->setObjectName("PassEdit");
    PassEdit->setEchoMode(QLineEdit::Password);
    // The password is a number of at most five digits (its low 16 bits are sent): other
    // keys and pasted text are refused as they come.
    PassEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), PassEdit));
    PassEdit->setGeometry(149, 40, 160, 22);
    PassEdit->installEventFilter(this);
    PassButOK = new QPushButton("ОК", passwordPage);
    PassButOK->setObjectName("PassButOK");
    PassButOK->setGeometry(130, 76, 90, 26);
    Button2 = new QPushButton("Отмена", passwordPage);
    Button2->setObjectName("Button2");
    Button2->setGeometry(238, 76, 90, 26);
    PassButOK->setAutoDefault(true);
    Button2->setAutoDefault(true);
    PageControlMes->addWidget(passwordPage);

    // Page 2: a confirmation question that nothing shows; it keeps the page numbers.
    PageControlMes->addWidget(new QWidget);

    // Page 3: progress.
    auto* progressPage = new QWidget;
    Lprocess = new QLabel(progressPage);
    Lprocess->setObjectName("Lprocess");
    Lprocess->setAlignment(Qt::AlignCenter);
    Lprocess->setWordWrap(true);
    Lprocess->setGeometry(10, 14, 438, 40);
    ProgressBar2 = new QProgressBar(progressPage);
    ProgressBar2->setObjectName("ProgressBar2");
    ProgressBar2->setTextVisible(false);
    ProgressBar2->setRange(0, 100);
    ProgressBar2->setValue(0);
    ProgressBar2->setGeometry(20, 66, 418, 18);
    PageControlMes->addWidget(progressPage);
}

void MessagePanel::showPage(int page)
{
    PageControlMes->setCurrentIndex(page);
    show();
    raise();
}

int MessagePanel::currentPage() const
{
    return PageControlMes->currentIndex();
}

bool MessagePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == PassEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            emit passwordEntered();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
