#include "messagepanel.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <algorithm>
#include <numeric>
#include <vector>

namespace
{
constexpr int kWidth = 462;
constexpr int kHeight = 121;
constexpr int kFrame = 2;

// The path in `line`, from its first "/" that starts a word (or follows a bracket or a
// quote) to the end of the word that holds its last "/", made one word (its blanks no-break
// spaces) as wide as `width` at the most: the folders are shortened in the middle, the file
// name stays whole where it fits.
QString shortenPath(const QFontMetrics& fm, int width, const QString& line)
{
    static const QRegularExpression pathStart("(^|[\\s(\"'])/");
    static const QRegularExpression blank("\\s");
    const QRegularExpressionMatch m = pathStart.match(line);
    if (!m.hasMatch())
        return line;
    const qsizetype begin = m.capturedEnd() - 1;
    const qsizetype lastSlash = line.lastIndexOf('/');
    qsizetype end = line.indexOf(blank, lastSlash);
    if (end < 0)
        end = line.size();
    QString folders = line.mid(begin, lastSlash + 1 - begin);
    QString name = line.mid(lastSlash + 1, end - lastSlash - 1);
    folders.replace(' ', QChar::Nbsp);
    name.replace(' ', QChar::Nbsp);
    const int room = width - fm.horizontalAdvance(name);
    const QString path = room >= fm.horizontalAdvance(QStringLiteral("/\u2026/"))
                             ? fm.elidedText(folders, Qt::ElideMiddle, room) + name
                             : fm.elidedText(folders + name, Qt::ElideMiddle, width);
    return line.left(begin) + path + line.mid(end);
}

// `text` as the label shows it word-wrapped in `box`: as it is when it fits; else with its
// paths shortened; else also with its widest lines shortened in the middle.
QString fitInto(const QFontMetrics& fm, const QRect& box, const QString& text)
{
    QStringList lines = text.split('\n');
    const auto fits = [&] {
        const QRect used = fm.boundingRect(QRect(0, 0, box.width(), 1 << 20),
                                           Qt::AlignCenter | Qt::TextWordWrap, lines.join('\n'));
        return used.width() <= box.width() && used.height() <= box.height();
    };
    if (fits())
        return text;
    for (QString& line : lines)
        line = shortenPath(fm, box.width(), line);
    if (fits())
        return lines.join('\n');
    std::vector<int> widest(static_cast<std::size_t>(lines.size()));
    std::iota(widest.begin(), widest.end(), 0);
    std::stable_sort(widest.begin(), widest.end(), [&](int a, int b) {
        return fm.horizontalAdvance(lines[a]) > fm.horizontalAdvance(lines[b]);
    });
    for (const int i : widest) {
        lines[i] = fm.elidedText(lines[i], Qt::ElideMiddle, box.width());
        if (fits())
            break;
    }
    return lines.join('\n');
}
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

void MessagePanel::setMessage(const QString& text)
{
    QFont bold = MESLABEL->font(); // the style sheet makes the message bold
    bold.setBold(true);
    const QString shown = fitInto(QFontMetrics(bold), MESLABEL->contentsRect(), text);
    MESLABEL->setText(shown);
    MESLABEL->setToolTip(shown == text ? QString() : text);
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
