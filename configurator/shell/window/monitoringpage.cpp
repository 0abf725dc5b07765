/*
 * Builds the monitoring page: the state group, and a right column of GSM and inputs groups, above
 * a group holding the value grid and a read-only log. A red banner, hidden at first, sits on top.
 * Group titles and the bare captions come from MonitoringCaptions by position, grid text comes
 * from GridRows, and the caller reaches value labels by object name through labelNamed. setStale
 * shows the banner and disables the groups and grid so their text goes grey; stale() reads the
 * banner back.
 */
#include "monitoringpage.h"

#include "pagebuilder.h"

#include "configurator/shell/lang/text_format.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace PageBuilder;

namespace
{

// showGrid reads exactly this many entries from the rows it is given.
constexpr int kGridRows = 64;
constexpr int kGridColumns = 5;
// Top of GSM_CSQ's range.
constexpr int kSignalMax = 31;

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// Value labels stay on one line and can be selected with the mouse, so a value can be copied.
QLabel* valueLabel(QWidget* parent, const char* name)
{
    QLabel* l = label(parent, name);
    l->setWordWrap(false);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

MonitoringPage::MonitoringPage(QWidget* parent) : QWidget(parent)
{
    setObjectName("TabSheet2");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    // The state group and the right column share the width 3:2.
    top->addWidget(buildStateGroup(), 3);
    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    right->addWidget(buildGsmGroup());
    right->addWidget(buildInputsGroup());
    right->addStretch();
    top->addLayout(right, 2);
    // LStale is added before the groups, so it appears above them. It stays hidden until setStale
    // shows it.
    LStale = new QLabel(this);
    LStale->setObjectName("LStale");
    LStale->setStyleSheet("color: rgb(192, 0, 0); font-weight: bold;");
    LStale->hide();
    outer->addWidget(LStale);
    outer->addLayout(top);
    outer->addWidget(buildValuesGroup(), 1);
}

QWidget* MonitoringPage::buildStateGroup()
{
    QGridLayout* grid = nullptr;
    stateGroup_ = group(this, "ModemStateGroup", {}, &grid);
    int row = 0;
    // LType and LNumber are created unnamed through pointers to the members, then named below. row
    // advances once per label and is shared by all the rows of this grid.
    for (QLabel** l : {&LType, &LNumber})
        grid->addWidget(*l = valueLabel(stateGroup_, ""), row++, 0, 1, 2);
    LType->setObjectName("LType");
    LNumber->setObjectName("LNumber");
    LIMEIGSM = valueLabel(stateGroup_, "LIMEIGSM");
    grid->addWidget(LIMEIGSM, row, 0);
    // The "#" link is never followed. Activating it only emits copyImeiClicked, and the copying is
    // left to whoever connects to it.
    CopyIMEI = label(stateGroup_, "CopyIMEI", "<a href=\"#\">Копировать</a>");
    CopyIMEI->setWordWrap(false);
    CopyIMEI->setCursor(Qt::PointingHandCursor);
    connect(CopyIMEI, &QLabel::linkActivated, this, [this] { emit copyImeiClicked(); });
    // CopyIMEI shares LIMEIGSM's row in column 1. Only then does row advance.
    grid->addWidget(CopyIMEI, row++, 1, Qt::AlignLeft);
    const std::pair<QLabel**, const char*> rest[] = {
        {&LVer, "LVer"},   {&WorkTime, "WorkTime"}, {&NetTime, "NetTime"},
        {&LVext, "LVext"}, {&LTemp, "LTemp"},       {&LCURRENTOP, "LCURRENTOP"}};
    for (const auto& [member, name] : rest)
        grid->addWidget(*member = valueLabel(stateGroup_, name), row++, 0, 1, 2);
    // Column 1 takes the spare width, and the stretch row after the last label keeps the labels
    // packed at the top.
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
    return stateGroup_;
}

QWidget* MonitoringPage::buildGsmGroup()
{
    QGridLayout* grid = nullptr;
    gsmGroup_ = group(this, "GsmGroup", {}, &grid);
    grid->addWidget(LGSMreg = valueLabel(gsmGroup_, "LGSMreg"), 0, 0, 1, 2);
    grid->addWidget(LGPRSreg = valueLabel(gsmGroup_, "LGPRSreg"), 1, 0, 1, 2);
    grid->addWidget(LCsq = valueLabel(gsmGroup_, "LCsq"), 2, 0);
    GSM_CSQ = new QProgressBar(gsmGroup_);
    GSM_CSQ->setObjectName("GSM_CSQ");
    // Text is hidden, so the bar shows the level only.
    GSM_CSQ->setRange(0, kSignalMax);
    GSM_CSQ->setValue(0);
    GSM_CSQ->setTextVisible(false);
    GSM_CSQ->setFixedHeight(12);
    grid->addWidget(GSM_CSQ, 2, 1);
    Label42 = label(gsmGroup_, "Label42");
    grid->addWidget(Label42, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    return gsmGroup_;
}

QWidget* MonitoringPage::buildInputsGroup()
{
    QGridLayout* grid = nullptr;
    inputsGroup_ = group(this, "InputsGroup", {}, &grid);
    grid->addWidget(LIN1 = valueLabel(inputsGroup_, "LIN1"), 0, 0);
    grid->addWidget(LIN2 = valueLabel(inputsGroup_, "LIN2"), 1, 0);
    return inputsGroup_;
}

QWidget* MonitoringPage::buildValuesGroup()
{
    QGridLayout* grid = nullptr;
    valuesGroup_ = group(this, "ModbusValuesGroup", {}, &grid);
    ModDataGrid = new QTableWidget(kGridRows, kGridColumns, valuesGroup_);
    ModDataGrid->setObjectName("ModDataGrid");
    // Without a vertical header, column 0 carries the row numbers instead (see clearGrid).
    ModDataGrid->verticalHeader()->hide();
    ModDataGrid->verticalHeader()->setDefaultSectionSize(18);
    ModDataGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // No selection and no focus: the grid is for display only.
    ModDataGrid->setSelectionMode(QAbstractItemView::NoSelection);
    ModDataGrid->setFocusPolicy(Qt::NoFocus);
    // The fixed widths matter for the first four columns; the last is stretched to the edge.
    const int widths[kGridColumns] = {30, 50, 60, 110, 86};
    for (int c = 0; c < kGridColumns; ++c)
        ModDataGrid->setColumnWidth(c, widths[c]);
    ModDataGrid->horizontalHeader()->setStretchLastSection(true);
    grid->addWidget(ModDataGrid, 0, 0);
    LOG_memo = new QPlainTextEdit(valuesGroup_);
    LOG_memo->setObjectName("LOG_memo");
    LOG_memo->setReadOnly(true);
    grid->addWidget(LOG_memo, 0, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    // Numbers column 0 before any data arrives.
    clearGrid();
    return valuesGroup_;
}

void MonitoringPage::setCaptions(const kmx::monitoring::MonitoringCaptions& captions,
                                 bool recordShown)
{
    // Titles are always replaced. The captions are taken by their position in MonitoringCaptions.
    stateGroup_->setTitle(qs(captions[4]));
    gsmGroup_->setTitle(qs(captions[15]));
    inputsGroup_->setTitle(qs(captions[8]));
    valuesGroup_->setTitle(qs(captions[16]));
    // Once a record has been shown, the labels keep its values and only the titles change.
    if (recordShown)
        return;
    // NetTime, LCURRENTOP and Label42 are not in this list, so they keep whatever text they have.
    const std::pair<QLabel*, int> bare[] = {
        {LType, 0}, {LNumber, 1}, {LIMEIGSM, 2}, {LVer, 3},  {WorkTime, 17},
        {LVext, 9}, {LTemp, 10},  {LGSMreg, 11}, {LCsq, 12}, {LGPRSreg, 13},
    };
    for (const auto& [l, index] : bare)
        l->setText(qs(captions[static_cast<std::size_t>(index)]));
    // One caption is filled in twice, with 1 and with 2, for the two inputs.
    LIN1->setText(qs(kmx::formatText(captions[5], {1})));
    LIN2->setText(qs(kmx::formatText(captions[5], {2})));
}

QLabel* MonitoringPage::labelNamed(const QString& name) const
{
    // findChild searches recursively, so labels inside the groups are found. It returns nullptr
    // when no label has that name.
    return findChild<QLabel*>(name);
}

void MonitoringPage::showGrid(const kmx::monitoring::GridRows& rows)
{
    // Row r of the grid takes entry r of rows, so rows must hold at least kGridRows entries.
    for (int r = 0; r < kGridRows; ++r) {
        const kmx::monitoring::GridRow& row = rows[static_cast<std::size_t>(r)];
        auto set = [&](int column, const std::string& text) {
            QTableWidgetItem* item = ModDataGrid->item(r, column);
            if (!item)
                ModDataGrid->setItem(r, column, item = new QTableWidgetItem);
            item->setText(qs(text));
        };
        set(1, row.address);
        set(2, row.reg);
        // Without a value, column 3 keeps its previous text. Column 0 is never written here, so
        // the row numbers stay.
        if (row.value)
            set(3, *row.value);
        set(4, row.current);
    }
}

void MonitoringPage::clearGrid()
{
    // clearContents deletes every item, the numbers too, so column 0 is refilled right after: row
    // r gets r + 1.
    ModDataGrid->clearContents();
    for (int r = 0; r < ModDataGrid->rowCount(); ++r)
        ModDataGrid->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
}

void MonitoringPage::setStale(bool stale, const QString& text)
{
    LStale->setText(text);
    // The text is set even when the banner is hidden, so it is ready for the next time it is
    // shown.
    LStale->setVisible(stale);
    // A disabled label or grid draws its text grey.
    for (QWidget* values :
         {static_cast<QWidget*>(stateGroup_), static_cast<QWidget*>(gsmGroup_),
          static_cast<QWidget*>(inputsGroup_), static_cast<QWidget*>(ModDataGrid)})
        values->setEnabled(!stale);
}

// isHidden reflects only setVisible, whereas isVisible would be false whenever the page itself is
// not shown.
bool MonitoringPage::stale() const
{
    return !LStale->isHidden();
}
