/*
 * Implements the page's Modbus row editor, which turns the six editor parameters of a ParamSet
 * into a text row of its Modbus table and back. editorRow turns choice indexes into their item
 * texts, and loadRowIntoEditor maps texts back to indexes with selectByText, so the table holds
 * texts such as "4" for a period rather than indexes. Adding and deleting report a refusal as a
 * Failure carrying one of the header's messages. Changing and loading return silently when the
 * selected row is out of range, and changing also returns when the row is not in use.
 */
#include "configurator/config/modbuseditor.h"

#include "configurator/config/paramset.h"

namespace kmx::config
{
namespace
{

// Gives an empty string when the parameter is unknown or its index lies outside its items;
// addEditorRow relies on that empty result to spot a missing read function.
std::string itemText(const ParamSet& params, std::string_view name)
{
    const ParamInfo* p = findParameter(name);
    int index = params.choice(name);
    if (p == nullptr || index < 0 || static_cast<std::size_t>(index) >= p->items.size())
        return {};
    return std::string(p->items[static_cast<std::size_t>(index)]);
}

// Column 4 takes the English type word for MBDTYPE's index rather than the localized item text, so
// ModbusTable::typeCode recognizes it when the block is written.
ModbusTable::Row editorRow(const ParamSet& params)
{
    return {params.text("MBSID"),
            params.text("MBREG"),
            itemText(params, "MBCOM"),
            itemText(params, "MBLEN"),
            std::string(ModbusTable::typeWord(params.choice("MBDTYPE"))),
            itemText(params, "MBTime")};
}

// Selects the item whose text equals cell; no match leaves the choice as it was.
void selectByText(ParamSet& params, std::string_view name, const std::string& cell)
{
    const ParamInfo* p = findParameter(name);
    for (std::size_t i = 0; p != nullptr && i < p->items.size(); ++i) {
        if (p->items[i] == cell) {
            params.setChoice(name, static_cast<int>(i));
            return;
        }
    }
}

} // namespace

Expected<void> addEditorRow(ParamSet& params)
{
    if (params.text("MBSID").empty() || params.text("MBREG").empty())
        return Failure{std::string(kGiveIdAndRegister)};
    if (itemText(params, "MBCOM").empty())
        return Failure{std::string(kGiveReadFunction)};
    ModbusTable& table = params.modbus();
    for (int row = 1; row <= kModbusRows; ++row) {
        if (!table.inUse(row)) {
            table.setRow(row, editorRow(params));
            // Only the register is emptied, so further registers of the same slave can be added
            // one after another.
            params.setText("MBREG", {});
            return {};
        }
    }
    return Failure{std::string(kNoFreeCell)};
}

void changeRowFromEditor(ParamSet& params, int selectedRow)
{
    if (selectedRow >= 1 && params.modbus().inUse(selectedRow))
        params.modbus().setRow(selectedRow, editorRow(params));
}

Expected<void> deleteEditorRow(ParamSet& params)
{
    ModbusTable& table = params.modbus();
    for (int row = 1; row <= kModbusRows; ++row) {
        // The match is on exact text, so a cell "05" does not match an MBSID of "5".
        if (table.cell(row, 0) == params.text("MBSID") &&
            table.cell(row, 1) == params.text("MBREG")) {
            table.clearRow(row);
            // In a table that is otherwise packed, this single pass moves each row below the
            // emptied one up by one place.
            table.closeGap();
            return {};
        }
    }
    return Failure{std::string(kCellNotFound)};
}

void loadRowIntoEditor(ParamSet& params, int selectedRow)
{
    if (selectedRow < 1 || selectedRow > kModbusRows)
        return;
    const ModbusTable::Row& row = params.modbus().row(selectedRow);
    params.setText("MBSID", row[0]);
    params.setText("MBREG", row[1]);
    selectByText(params, "MBCOM", row[2]);
    selectByText(params, "MBLEN", row[3]);
    selectByText(params, "MBTime", row[5]);
    // Only codes 0 to 2 are tried; a word matching none of them leaves MBDTYPE as it was.
    for (int code = 0; code < 3; ++code) {
        if (ModbusTable::typeWord(code) == row[4]) {
            params.setChoice("MBDTYPE", code);
            break;
        }
    }
}

} // namespace kmx::config
