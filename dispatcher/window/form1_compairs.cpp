// The virtual COM pair page and the pair list of the modem parameter panel.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "dispatcher/session/pairtexts.h"
#include "form1.h"

using namespace kmx::disp;

// The pair page is the third tab (index 2), added with an empty title and hidden from the tab bar;
// it is reached only by Button6Click switching to it.
void TForm1::buildPairPage()
{
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName("TabSheet3");
    RzPageControl1->addTab(TabSheet3, QString());
    RzPageControl1->setTabVisible(2, false);
    auto* label = new QLabel(QStringLiteral("Созданные в системе пары СОМ портов"), TabSheet3);
    label->setGeometry(8, 6, 300, 14);
    Memo1 = new QPlainTextEdit(TabSheet3);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(8, 24, 320, 196);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* newLabel = new QLabel(QStringLiteral("Новый COM порт"), TabSheet3);
    newLabel->setGeometry(344, 24, 120, 14);
    Edit1 = digitsEdit(TabSheet3, "Edit1", 9);
    Edit1->setGeometry(344, 42, 100, 21);
    Button7 = new QPushButton(QStringLiteral("Создать"), TabSheet3);
    Button7->setObjectName("Button7");
    Button7->setGeometry(344, 70, 100, 25);
    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
}

void TForm1::Button6Click()
{
    // When the page is already current, setCurrentIndex would emit no currentChanged, so the list
    // is refreshed directly.
    if (RzPageControl1->currentIndex() == 2)
        TabSheet3Show();
    else
        RzPageControl1->setCurrentIndex(2);
}

void TForm1::TabSheet3Show()
{
    // If the listing fails, the error is shown and the memo keeps its previous lines.
    const PairToolRun r = pairTool_.listPairs();
    if (!r.ok) {
        ShowBox(BoxKind::Error, r.error);
        return;
    }
    Memo1->clear();
    for (const QString& d : r.lines)
        Memo1->appendPlainText(d);
}

// On failure the combo keeps its old items, and the false result tells the caller to stop.
bool TForm1::COMPairToCombo(QComboBox* list)
{
    const PairToolRun r = pairTool_.listPairs();
    if (!r.ok) {
        ShowBox(BoxKind::Error, r.error);
        return false;
    }
    list->clear();
    list->addItems(r.lines);
    return true;
}

void TForm1::COMSChange()
{
    // The chosen pair's description is reduced by pairNumber to the text put in the COM port
    // field.
    ECOMPORT->setText(pairNumber(COMS->currentText()));
}

void TForm1::Button7Click()
{
    // The digits-only validator accepts an empty text, so an empty field is caught here before the
    // tool is run.
    if (Edit1->text().isEmpty()) {
        ShowBox(BoxKind::Message, QStringLiteral("Вы не указали номер порта"));
        return;
    }
    const PairToolRun r = pairTool_.install(Edit1->text());
    if (!r.ok) {
        ShowBox(BoxKind::Error, r.error);
        if (!r.ended)
            return; // the tool did not run: nothing to list
    } else if (r.lines.filter(QStringLiteral("already installed")).isEmpty()) {
        ShowBox(BoxKind::Message, QString::fromUtf8(PairTool::kInstalled));
    } else {
        // The pair works (perhaps under a live bridge): the tool left it as it was.
        ShowBox(BoxKind::Message, QStringLiteral("Пара COM%1 / COM%1S уже есть в системе, "
                                                 "она оставлена как есть")
                                      .arg(Edit1->text()));
    }
    // The list shows what the tool left, whatever it did.
    TabSheet3Show();
}
