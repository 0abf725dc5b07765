/*
 * Builds the analyzer tab and keeps its grid in step with the AnalyzerTable model held by the
 * host. Every edit runs through runOnModel: the combo's items go to the model, the grid is copied
 * into the model by displayed row, the operation runs, and the model is copied back. Rows can be
 * dragged in the vertical header, so the code converts between logical rows (where the widget
 * stores items) and displayed positions (model rows 1..kAnalyzerRows) with logicalIndex and
 * visualIndex. The operation combo is shown over column 1 of the chosen row and hidden when focus
 * leaves it.
 */
#include "analyzertab.h"

#include "settingshost.h"

#include "configurator/config/analyzertable.h"
#include "configurator/config/paramset.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTableWidget>
#include <QVBoxLayout>

namespace cfg = kmx::config;

AnalyzerTab::AnalyzerTab(SettingsHost& host, QWidget* parent) : QWidget(parent), host_(host)
{
    setObjectName("TabSheet22");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(6, 6, 6, 6);
    LOGICGRID = new QTableWidget(cfg::kAnalyzerRows, cfg::kAnalyzerColumns, this);
    LOGICGRID->setObjectName("LOGICGRID");
    LOGICGRID->verticalHeader()->setSectionsMovable(true);
    LOGICGRID->verticalHeader()->setDefaultSectionSize(24);
    LOGICGRID->horizontalHeader()->setStretchLastSection(true);
    LOGICGRID->setColumnWidth(0, 40);
    LOGICGRID->setColumnWidth(1, 250);
    LOGICGRID->setColumnWidth(2, 90);
    LOGICGRID->setColumnWidth(3, 90);
    LOGICGRID->setContextMenuPolicy(Qt::CustomContextMenu);
    setHeaders();
    v->addWidget(LOGICGRID);

    // The combo's parent is the viewport, so setGeometry works in viewport coordinates, the same
    // ones columnViewportPosition and rowViewportPosition return.
    LaCombo = new QComboBox(LOGICGRID->viewport());
    LaCombo->setObjectName("LaCombo");
    LaCombo->setMaxVisibleItems(20);
    LaCombo->hide();
    // The filter lets eventFilter hide the combo once focus leaves it.
    LaCombo->installEventFilter(this);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu1");
    QAction* n1 = PopupMenu->addAction("Удалить строку");
    n1->setObjectName("N1");
    QAction* n2 = PopupMenu->addAction("Очистить все записи");
    n2->setObjectName("N2");
    connect(n1, &QAction::triggered, this, &AnalyzerTab::N1Click);
    connect(n2, &QAction::triggered, this, &AnalyzerTab::N2Click);
    connect(LOGICGRID, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu->popup(LOGICGRID->viewport()->mapToGlobal(pos));
    });

    const auto select = [this](int row, int column) {
        // Qt's logical row is turned into the 1-based displayed row; note that LOGICGRIDSelectCell
        // takes the column first.
        LOGICGRIDSelectCell(column, LOGICGRID->verticalHeader()->visualIndex(row) + 1);
    };
    connect(LOGICGRID, &QTableWidget::cellClicked, this, select);
    connect(LOGICGRID, &QTableWidget::currentCellChanged, this,
            [select](int row, int column, int, int) {
                // currentCellChanged reports row -1 when there is no current cell, and that case
                // is ignored.
                if (row >= 0)
                    select(row, column);
            });
    connect(LaCombo, &QComboBox::activated, this, &AnalyzerTab::LaComboSelect);
}

void AnalyzerTab::setHeaders()
{
    LOGICGRID->setHorizontalHeaderLabels({"№", "Операция", "Парам. 1", "Парам. 2", "Парам. 3"});
}

bool AnalyzerTab::eventFilter(QObject* watched, QEvent* event)
{
    // Opening the combo's own drop-down list moves focus with PopupFocusReason; hiding the combo
    // then would close the list the user is opening.
    if (watched == LaCombo && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        LaComboExit();
    return QWidget::eventFilter(watched, event);
}

int AnalyzerTab::currentRow() const
{
    const int logical = LOGICGRID->currentRow();
    // 0 means no current cell, and N1Click then deletes nothing.
    return logical < 0 ? 0 : LOGICGRID->verticalHeader()->visualIndex(logical) + 1;
}

void AnalyzerTab::tableToModel(cfg::AnalyzerTable& table) const
{
    // Model row visual + 1 takes its text from widget row logicalIndex(visual), so dragging a row
    // changes the model row it is stored under. A cell with no item is stored as an empty text.
    for (int visual = 0; visual < cfg::kAnalyzerRows; ++visual) {
        const int logical = LOGICGRID->verticalHeader()->logicalIndex(visual);
        for (int c = 0; c < cfg::kAnalyzerColumns; ++c) {
            const QTableWidgetItem* item = LOGICGRID->item(logical, c);
            table.setCell(visual + 1, c, item ? item->text().toStdString() : std::string());
        }
    }
}

void AnalyzerTab::modelToTable(const cfg::AnalyzerTable& table)
{
    for (int visual = 0; visual < cfg::kAnalyzerRows; ++visual) {
        const int logical = LOGICGRID->verticalHeader()->logicalIndex(visual);
        for (int c = 0; c < cfg::kAnalyzerColumns; ++c) {
            const QString text = QString::fromStdString(table.cell(visual + 1, c));
            // Items are created on first use, since the grid starts without any.
            if (QTableWidgetItem* item = LOGICGRID->item(logical, c))
                item->setText(text);
            else
                LOGICGRID->setItem(logical, c, new QTableWidgetItem(text));
        }
    }
}

template <typename Op> void AnalyzerTab::runOnModel(Op op)
{
    // The combo's items are copied into the model before each operation, so the operation works
    // against the list the combo currently holds.
    cfg::AnalyzerTable& table = host_.params().analyzer();
    std::vector<std::string> items;
    for (int i = 0; i < LaCombo->count(); ++i)
        items.push_back(LaCombo->itemText(i).toStdString());
    table.setOperationItems(std::move(items));
    tableToModel(table);
    op(table);
    modelToTable(table);
}

void AnalyzerTab::LOGICGRIDSelectCell(int column, int row)
{
    // Only column 1 and rows 1..kAnalyzerRows open the combo.
    if (column != 1 || row < 1 || row > cfg::kAnalyzerRows)
        return;
    comboRow_ = row;
    const int logical = LOGICGRID->verticalHeader()->logicalIndex(row - 1);
    const QRect cell(LOGICGRID->columnViewportPosition(1), LOGICGRID->rowViewportPosition(logical),
                     LOGICGRID->columnWidth(1), LOGICGRID->rowHeight(logical));
    LaCombo->setGeometry(cell.left() + 1, cell.top() + 1, cell.width() + 1, cell.height() + 1);
    cfg::AnalyzerTable& table = host_.params().analyzer();
    // The grid is copied into the model first, so operationSelection reads what the grid shows
    // now.
    tableToModel(table);
    const kmx::Expected<int> selection = table.operationSelection(row);
    if (!selection) {
        // On an error the combo still opens, keeping its previous index.
        host_.showError(QString::fromStdString(selection.error()));
    } else {
        // The blocker stops the preset index below from emitting the combo's signals.
        const QSignalBlocker block(LaCombo);
        // An index past the end of the list shows no selection (-1).
        LaCombo->setCurrentIndex(*selection < LaCombo->count() ? *selection : -1);
    }
    LaCombo->show();
    LaCombo->raise();
    LaCombo->setFocus();
}

void AnalyzerTab::LaComboSelect(int index)
{
    // comboRow_ stays 0 until a cell in column 1 has been chosen.
    if (comboRow_ < 1)
        return;
    const int row = comboRow_;
    runOnModel([row, index](cfg::AnalyzerTable& t) { t.selectOperation(row, index); });
    // Choosing item 0 leaves the combo open; any other choice closes it.
    if (index != 0)
        LaCombo->hide();
}

void AnalyzerTab::LaComboExit()
{
    LaCombo->hide();
}

void AnalyzerTab::N1Click()
{
    const int row = currentRow();
    if (row > 0)
        runOnModel([row](cfg::AnalyzerTable& t) { t.clearRow(row); });
}

void AnalyzerTab::N2Click()
{
    runOnModel([](cfg::AnalyzerTable& t) { t.clear(); });
}
