// The monitoring page: the modem table, its pop-up menu and the modem parameter panel.
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "form1.h"
#include "modemslistdelegate.h"

using namespace kmx;
using namespace kmx::disp;

namespace
{
// Colour value 16116962: red 226, green 236, blue 245.
const QColor kLightBlue(226, 236, 245);

} // namespace

QColor TForm1::ModemsListRowColor(int row)
{
    // Even rows (0, 2, 4 …) are light blue and odd rows are white.
    return row % 2 ? QColor(Qt::white) : kLightBlue;
}

void TForm1::buildMonitoringPage()
{
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    RzPageControl1->addTab(TabSheet1, QStringLiteral("Мониторинг"));
    ModemsList = new QTableWidget(TabSheet1);
    ModemsList->setObjectName("ModemsList");
    // The size is taken from the tab widget's geometry, which is already set by now: 831 - 6 by
    // 260 - 27 gives a 825 x 233 table inside the tab frame and bar.
    ModemsList->setGeometry(0, 0, RzPageControl1->width() - 6, RzPageControl1->height() - 27);
    ModemsList->setColumnCount(ModemTable::kColumns);
    ModemsList->verticalHeader()->hide();
    ModemsList->verticalHeader()->setDefaultSectionSize(18);
    ModemsList->verticalHeader()->setMinimumSectionSize(18);
    ModemsList->horizontalHeader()->setFixedHeight(19);
    ModemsList->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ModemsList->horizontalHeader()->setHighlightSections(false);
    for (int c = 0; c < ModemTable::kColumns; ++c)
        ModemsList->setColumnWidth(c, ModemTable::kWidths[static_cast<std::size_t>(c)]);
    // The table is read-only; a modem's settings are changed through the PMODEM panel.
    ModemsList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ModemsList->setSelectionMode(QAbstractItemView::ContiguousSelection);
    ModemsList->setShowGrid(false); // the cells draw their own outlines
    ModemsList->setItemDelegate(new ModemsListDelegate(*this, ModemsList));
    // A double click on any cell opens the panel for the current row.
    connect(ModemsList, &QTableWidget::cellDoubleClicked, this, [this] { ModemsListDblClick(); });

    PopupMenu1 = new QMenu(ModemsList);
    PopupMenu1->setObjectName("PopupMenu1");
    N2 = PopupMenu1->addAction(QStringLiteral("Обновить список"));
    N2->setObjectName("N2");
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    ModemsList->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area the requested position is in viewport coordinates, so it is mapped from
    // the viewport to place the menu under the pointer.
    connect(ModemsList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu1->popup(ModemsList->viewport()->mapToGlobal(at));
    });
}

void TForm1::buildModemPanel()
{
    PMODEM = new QGroupBox(QStringLiteral("Параметры модема"), this);
    PMODEM->setObjectName("PMODEM");
    PMODEM->resize(309, 136);
    PMODEM->setAutoFillBackground(true);
    PMODEM->hide();
    // Labels are 156 pixels wide from x = 10, so the entry fields start at x = 166.
    auto label = [this](const char* text, int x, int y) {
        (new QLabel(QString::fromUtf8(text), PMODEM))->setGeometry(x, y, 156, 14);
    };
    label("TCP порт", 10, 24);
    ETCPPORT = digitsEdit(PMODEM, "ETCPPORT", 5);
    ETCPPORT->setGeometry(166, 21, 60, 21);
    label("COM порт", 10, 50);
    ECOMPORT = digitsEdit(PMODEM, "ECOMPORT", 5);
    ECOMPORT->setGeometry(166, 47, 60, 21);
    COMS = new QComboBox(PMODEM);
    COMS->setObjectName("COMS");
    COMS->setGeometry(230, 47, 72, 21);
    COMS->view()->setMinimumWidth(170); // the pair descriptions in full
    // activated fires only on the operator's choice, so refilling the combo does not overwrite
    // ECOMPORT.
    connect(COMS, &QComboBox::activated, this, [this] { COMSChange(); });
    label("Перенаправлять на модем", 10, 76);
    CBTOMODEM = new QComboBox(PMODEM);
    CBTOMODEM->setObjectName("CBTOMODEM");
    CBTOMODEM->setGeometry(166, 73, 136, 21);
    Button2 = new QPushButton(QStringLiteral("Изменить"), PMODEM);
    Button2->setObjectName("Button2");
    Button2->setGeometry(130, 104, 80, 24);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    Button5 = new QPushButton(QStringLiteral("Отмена"), PMODEM);
    Button5->setObjectName("Button5");
    Button5->setGeometry(218, 104, 80, 24);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
}

void TForm1::showTableRows()
{
    // Table row 0 holds the titles and becomes the header; data rows 1..n-1 go to widget rows
    // 0..n-2, so a 4-row table shows 3 rows.
    const ModemTable& t = session_->table();
    for (int c = 0; c < ModemTable::kColumns; ++c)
        ModemsList->setHorizontalHeaderItem(c, new QTableWidgetItem(t.cell(0, c)));
    ModemsList->setRowCount(t.rowCount() - 1);
    for (int r = 1; r < t.rowCount(); ++r)
        showTableRow(r);
}

void TForm1::showTableRow(int row)
{
    const ModemTable& t = session_->table();
    // Rows that are not data rows, or that lie beyond the widget's current row count (for instance
    // a change arriving before a reset grows it), are skipped.
    if (!t.isDataRow(row) || row - 1 >= ModemsList->rowCount())
        return;
    for (int c = 0; c < ModemTable::kColumns; ++c) {
        // Items are created when a cell is first filled and reused after that.
        QTableWidgetItem* item = ModemsList->item(row - 1, c);
        if (!item) {
            item = new QTableWidgetItem;
            ModemsList->setItem(row - 1, c, item);
        }
        item->setText(t.cell(row, c));
    }
}

void TForm1::ModemParamToGrid(int row, const ModemParamsRecord& record)
{
    // The session's table is updated first and then only that row is redrawn; the same holds for
    // the two methods below.
    session_->table().fillParams(row, record);
    showTableRow(row);
}

void TForm1::ModemStateToGrid(int row, const ModemStateRecord& record)
{
    session_->table().fillState(row, record);
    showTableRow(row);
}

void TForm1::ClearModemState(int row)
{
    session_->table().clearState(row);
    showTableRow(row);
}

void TForm1::SendModemParamsToServer(int row)
{
    session_->sendModemParams(row);
}

void TForm1::ModemsListDrawCell(QPainter& painter, const QRect& rect, int row, int column)
{
    // Widened by one pixel on every side, so neighbouring cells share their outlines.
    const QRect wide = rect.adjusted(-1, -1, 0, 0);
    // The outline is light blue while the table is enabled and white while it is disabled, so it
    // disappears before login.
    painter.setPen(ModemsList->isEnabled() ? kLightBlue : QColor(Qt::white));
    painter.setBrush(ModemsListRowColor(row));
    painter.drawRect(wide);
    painter.setPen(Qt::black);
    const QString text = session_->table().cell(row, column);
    // The text is inset 2 pixels on the left and 1 on the right.
    painter.drawText(rect.adjusted(2, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void TForm1::ModemsListDblClick()
{
    // The widget row plus one gives the table row. With no current row, currentRow() is -1 and the
    // row becomes 0.
    const int row = ModemsList->currentRow() + 1;
    const ModemTable& t = session_->table();
    if (!t.isDataRow(row))
        return;
    // The row is stored before the pair list is fetched; Button2Click applies the panel to this
    // row.
    selectedRow_ = row;
    ETCPPORT->setText(t.cell(row, ModemTable::TcpPort));
    ECOMPORT->setText(t.cell(row, ModemTable::ComPort));
    centre(PMODEM);
    if (!COMPairToCombo(COMS))
        return; // the pair tool failed: reported, and the panel stays hidden
    CBTOMODEM->clear();
    // The forwarding list and its current entry both come from the session's table for this row.
    CBTOMODEM->addItems(t.forwardingChoices(row));
    CBTOMODEM->setCurrentIndex(t.currentForwardingChoice(row));
    PMODEM->show();
    PMODEM->raise();
}

void TForm1::Button2Click()
{
    ModemPanelFields f{ETCPPORT->text(), ECOMPORT->text(), CBTOMODEM->currentText()};
    // The allowed TCP range is taken as typed on the settings page. On a false result the panel
    // stays open for correction.
    if (!session_->applyModemPanel(selectedRow_, f, TCPMIN->text(), TCPMAX->text())) {
        // An emptied field still reads "0", as the check took it.
        if (ETCPPORT->text().isEmpty())
            ETCPPORT->setText(QStringLiteral("0"));
        return;
    }
    PMODEM->hide();
}

void TForm1::Button5Click()
{
    // Cancel sends nothing; the fields are refilled from the table on the next double click.
    PMODEM->hide();
}

void TForm1::N2Click()
{
    // The session is asked for a fresh list, and the rows come back through its row signals.
    session_->refreshList();
}
