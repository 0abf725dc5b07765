/*
 * Builds the Modbus tab: a narrow left column of Modbus settings and a row editor, whose controls
 * come from the parameter table, beside the poll table ModGrid. Every editor button and every row
 * picked in ModGrid goes through runOnModel. It copies the controls and the grid into the host's
 * ParamSet, runs one config operation, writes the model back to the grid and the controls, and
 * shows any error through the host. Grid rows are 0-based in Qt and 1-based in the model, so each
 * crossing adds or subtracts one. The headers are set in Russian and passed through the language
 * file on every show.
 */
#include "modbustab.h"
#include "windowtexts.h"

#include "configurator/shell/lang/language_file.h"

#include "pagebuilder.h"
#include "paramcontrols.h"
#include "settingshost.h"

#include "configurator/config/modbuseditor.h"
#include "configurator/config/paramset.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace PageBuilder;
namespace cfg = kmx::config;

ModbusTab::ModbusTab(SettingsHost& host, QWidget* parent) : QWidget(parent), host_(host)
{
    setObjectName("TabSheet4");
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(6, 6, 6, 6);
    h->setSpacing(6);

    auto* left = new QWidget(this);
    // The fixed width keeps the left column narrow, so ModGrid, added with stretch 1, takes all
    // the remaining width.
    left->setFixedWidth(170);
    auto* v = new QVBoxLayout(left);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    QGridLayout* g = nullptr;
    // group returns its grid layout through g. The same g is reused for the editor group below, so
    // the settings rows must be added before that call.
    QGroupBox* settings = group(left, "MBGROUP", "Настройки Modbus", &g);
    QWidget* enabled = control("MBEn", settings);
    // The cast relies on MBEn's control being a button, which create makes for a Flag parameter.
    static_cast<QAbstractButton*>(enabled)->setText("Активен");
    g->addWidget(enabled, 0, 0, 1, 2);
    g->addWidget(label(settings, "LabelMBMode", "Режим работы"), 1, 0, 1, 2);
    g->addWidget(control("MBMode", settings), 2, 0, 1, 2);
    // row puts the caption in column 0 and the control in column 1. The controls are named after
    // their parameters, which is how ParamControls finds them later.
    row(g, 3, "LabelMBTimeout", "Таймаут, мс", control("MBTimeout", settings, 50));
    v->addWidget(settings);

    QGroupBox* editor = group(left, "MBEDITOR", "Строка опроса", &g);
    row(g, 0, "LabelMBSID", "Адрес ведомого", control("MBSID", editor, 60));
    row(g, 1, "LabelMBREG", "Регистр", control("MBREG", editor, 60));
    row(g, 2, "LabelMBCOM", "Команда", control("MBCOM", editor, 60));
    row(g, 3, "LabelMBLEN", "Кол-во регистров", control("MBLEN", editor, 60));
    g->addWidget(label(editor, "LabelMBDTYPE", "Тип данных"), 4, 0, 1, 2);
    g->addWidget(control("MBDTYPE", editor), 5, 0, 1, 2);
    row(g, 6, "LabelMBTime", "Время опроса", control("MBTime", editor, 60));
    auto* buttons = new QGridLayout;
    buttons->setSpacing(4);
    const std::pair<const char*, const char*> names[] = {{"MBADD", "Добавить"},
                                                         {"MBCHANGE", "Изменить"},
                                                         {"MBDEL", "Удалить"},
                                                         {"MBCLEAR", "Очистить"}};
    // The buttons are kept by index so they can be connected below, in the same order as names.
    QPushButton* made[4] = {};
    for (int i = 0; i < 4; ++i) {
        made[i] = new QPushButton(QString::fromUtf8(names[i].second), editor);
        made[i]->setObjectName(names[i].first);
        // i / 2 and i % 2 lay out a 2×2 block: MBADD (0,0), MBCHANGE (0,1), MBDEL (1,0), MBCLEAR
        // (1,1).
        buttons->addWidget(made[i], i / 2, i % 2);
    }
    g->addLayout(buttons, 7, 0, 1, 2);
    v->addWidget(editor);
    v->addStretch();
    h->addWidget(left);

    // The grid is sized from the model's own constants, so grid row r-1 always matches model row
    // r. Because edit triggers are off, cells change only through modelToTable.
    ModGrid = new QTableWidget(cfg::kModbusRows, cfg::kModbusColumns, this);
    ModGrid->setObjectName("ModGrid");
    ModGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ModGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ModGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ModGrid->verticalHeader()->setDefaultSectionSize(18);
    ModGrid->verticalHeader()->setFixedWidth(26);
    ModGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ModGrid->horizontalHeader()->setMinimumSectionSize(30);
    ModGrid->horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter) |
                                                     Qt::Alignment(Qt::TextWordWrap));
    ModGrid->horizontalHeader()->setFixedHeight(32);
    h->addWidget(ModGrid, 1);
    TabSheet4Show();

    connect(made[0], &QPushButton::clicked, this, &ModbusTab::MBADDClick);
    connect(made[1], &QPushButton::clicked, this, &ModbusTab::MBCHANGEClick);
    connect(made[2], &QPushButton::clicked, this, &ModbusTab::MBDELClick);
    connect(made[3], &QPushButton::clicked, this, &ModbusTab::MBCLEARClick);
    // Qt gives a 0-based row; ModGridClick takes the 1-based data row.
    connect(ModGrid, &QTableWidget::cellClicked, this, [this](int r, int) { ModGridClick(r + 1); });
    // A row reached with the keyboard from a selected one is taken as by a click; the
    // first focus of the table, which only makes a current cell, loads nothing.
    connect(ModGrid, &QTableWidget::currentCellChanged, this,
            [this](int r, int, int previous, int) {
                // previous is -1 when the table first gets a current cell. r == previous means
                // only the column moved, so that loads nothing either.
                if (r >= 0 && previous >= 0 && r != previous)
                    ModGridClick(r + 1);
            });
}

void ModbusTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Re-applying the headers on each show lets a language chosen since the last show appear.
    TabSheet4Show();
}

void ModbusTab::TabSheet4Show()
{
    ModGrid->setHorizontalHeaderLabels(
        {"Адрес", "Регистр", "Команда", "Кол-во регистров", "Тип данных", "Время опроса, сек"});
    applyWindowTexts(*this, host_.languageFile()); // the headers in the language
}

// Copies every grid cell into the table. Cells that never got an item go in as empty strings.
void ModbusTab::tableToModel(cfg::ModbusTable& table) const
{
    for (int r = 1; r <= cfg::kModbusRows; ++r)
        for (int c = 0; c < cfg::kModbusColumns; ++c) {
            const QTableWidgetItem* item = ModGrid->item(r - 1, c);
            table.setCell(r, c, item ? item->text().toStdString() : std::string());
        }
}

// Writes every model cell into the grid, creating a centred item for any cell without one. After
// the first call, every cell has an item.
void ModbusTab::modelToTable(const cfg::ModbusTable& table)
{
    for (int r = 1; r <= cfg::kModbusRows; ++r)
        for (int c = 0; c < cfg::kModbusColumns; ++c) {
            const QString text = QString::fromStdString(table.cell(r, c));
            QTableWidgetItem* item = ModGrid->item(r - 1, c);
            if (!item) {
                item = new QTableWidgetItem;
                item->setTextAlignment(Qt::AlignCenter);
                ModGrid->setItem(r - 1, c, item);
            }
            item->setText(text);
        }
}

// Order matters. The controls and grid are copied into the model first, so op works on the
// operator's current edits. Both are written back even when op fails, so the view always shows
// what the model now holds. The error message comes last.
template <typename Op> void ModbusTab::runOnModel(Op op)
{
    cfg::ParamSet& params = host_.params();
    ParamControls::toModel(this, params);
    tableToModel(params.modbus());
    const kmx::Expected<void> done = op(params);
    modelToTable(params.modbus());
    ParamControls::fromModel(this, params);
    if (!done)
        host_.MessageShow(QString::fromStdString(done.error()));
}

// Selection is single-row, so at most one row comes back. For example, the third grid row selected
// gives 3.
int ModbusTab::selectedRow() const
{
    const auto rows = ModGrid->selectionModel()->selectedRows();
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

void ModbusTab::MBADDClick()
{
    runOnModel([](cfg::ParamSet& p) { return cfg::addEditorRow(p); });
}

void ModbusTab::MBCHANGEClick()
{
    // The 1-based row, or 0 with nothing selected, is passed to changeRowFromEditor as it is.
    const int selected = selectedRow();
    runOnModel([selected](cfg::ParamSet& p) {
        // Any result of changeRowFromEditor is not used. This operation always reports success, so
        // no message is shown.
        cfg::changeRowFromEditor(p, selected);
        return kmx::Expected<void>{};
    });
}

void ModbusTab::MBDELClick()
{
    runOnModel([](cfg::ParamSet& p) { return cfg::deleteEditorRow(p); });
}

void ModbusTab::MBCLEARClick()
{
    runOnModel([](cfg::ParamSet& p) {
        // After the model is cleared, modelToTable writes the emptied cells over every grid row.
        p.modbus().clear();
        return kmx::Expected<void>{};
    });
}

void ModbusTab::ModGridClick(int row)
{
    // A row out of range selects nothing, but it is still handed to loadRowIntoEditor.
    if (row >= 1 && row <= cfg::kModbusRows)
        ModGrid->selectRow(row - 1);
    // The row's values reach the editor controls through fromModel at the end of runOnModel.
    runOnModel([row](cfg::ParamSet& p) {
        cfg::loadRowIntoEditor(p, row);
        return kmx::Expected<void>{};
    });
}
