/*
 * Converts the three tables of a ParamSet to and from scripting lines of the form
 * Name[N]=cell;cell;... tableLines walks the Modbus table, the direction rows and the analyzer
 * table, in that order, and joins each row's cells with ';'. setTableRow reads the table and row
 * from the name with parseName, splits the value at ';' and hands the cells to that table's
 * setter. Each setter checks every cell before it writes anything into the table. Row numbers in
 * the text start at 1, while direction rows are stored from 0, so the WAY code shifts by one.
 */
#include "configurator/config/tablerowtext.h"

#include <array>

#include "configurator/config/editrules.h"

namespace kmx::config
{
namespace
{

// Writes "name[row]=" and then the cells with ';' between them and none after the last one. For
// name "WAY", row 2 and cells {"1","0","3","2"} the result is "WAY[2]=1;0;3;2". cells is auto so
// that both a table row and a std::array of strings can be passed.
std::string joinCells(std::string_view name, int row, const auto& cells)
{
    std::string line = std::string(name) + "[" + std::to_string(row) + "]=";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += ';';
        line += cells[i];
    }
    return line;
}

// Keeps empty cells: "" gives one empty cell and "a;;b" gives three. There is always one more cell
// than there are ';' characters, and the setters' column-count checks rely on this.
std::vector<std::string> splitCells(std::string_view value)
{
    std::vector<std::string> cells;
    std::size_t start = 0;
    while (true) {
        std::size_t semi = value.find(';', start);
        // When no ';' is left, the length npos makes substr take the rest of the value.
        cells.emplace_back(value.substr(start, semi == value.npos ? value.npos : semi - start));
        if (semi == value.npos)
            return cells;
        start = semi + 1;
    }
}

// table is a view into the name given to parseName, so a RowName must not outlive that name.
struct RowName {
    std::string_view table;
    int row = 0;
};

// Accepts only ModGrid, WAY or LOGICGRID, then '[', one to three decimal digits and a final ']'.
// "WAY[12]" gives WAY with row 12, and "WAY[]", "WAY[1x]" and "WAY[1000]" give nullopt. Each
// table's setter checks the row range.
std::optional<RowName> parseName(std::string_view name)
{
    const auto open = name.find('[');
    // The name needs at least '[', one character and ']' after the table name: "WAY[]" has size 5,
    // and open + 3 is 6.
    if (open == name.npos || name.size() < open + 3 || name.back() != ']')
        return std::nullopt;
    RowName r{name.substr(0, open)};
    if (r.table != "ModGrid" && r.table != "WAY" && r.table != "LOGICGRID")
        return std::nullopt;
    // The digits lie between the first '[' and the last character, hence the length size - open -
    // 2.
    std::string_view digits = name.substr(open + 1, name.size() - open - 2);
    if (digits.empty() || digits.size() > 3)
        return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // With at most three digits the row is at most 999 and cannot overflow.
        r.row = r.row * 10 + (c - '0');
    }
    return r;
}

// A number typed as digits, at most limit.
bool numberIn(const std::string& text, int limit, bool allowEmpty)
{
    if (text.empty())
        return allowEmpty;
    // The six-character cap keeps std::stoi from throwing on huge numbers before the limit is
    // compared. Signs and spaces fail the digit test, so "-1" is refused, while "00012" passes as
    // 12.
    if (text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return std::stoi(text) <= limit;
}

// Compares the exact text, so "01" does not match "1" and "Float" does not match "float".
bool oneOf(const std::string& text, std::initializer_list<std::string_view> words)
{
    for (std::string_view w : words)
        if (text == w)
            return true;
    return false;
}

// The message starts with the parameter name, as in "WAY[9]: there is no such row to remove".
Expected<void> failure(std::string_view name, const std::string& why)
{
    return Expected<void>::failure(std::string(name) + ": " + why);
}

// The checks run in column order, and the first one that fails gives the message. On success the
// row is stored as the typed texts, so "007" stays "007".
Expected<void> setModbusRow(ParamSet& params, std::string_view name, int row,
                            std::string_view value)
{
    if (row < 1 || row > kModbusRows)
        return failure(name, "rows are numbered 1 to " + std::to_string(kModbusRows));
    if (value.empty()) {
        params.modbus().clearRow(row);
        return {};
    }
    std::vector<std::string> c = splitCells(value);
    if (c.size() != kModbusColumns)
        return failure(name, "a row is address;register;function;count;type;period");
    if (!numberIn(c[0], 254, false))
        return failure(name, "the slave address is a number from 0 to 254");
    if (!numberIn(c[1], 65535, false))
        return failure(name, "the register is a number from 0 to 65535");
    if (!oneOf(c[2], {"1", "2", "3", "4"}))
        return failure(name, "the function is 1, 2, 3 or 4");
    if (!oneOf(c[3], {"1", "2"}))
        return failure(name, "the number of registers is 1 or 2");
    if (!oneOf(c[4], {"signed", "unsigned", "float"}))
        return failure(name, "the data type is signed, unsigned or float");
    if (!oneOf(c[5], {"1", "2", "4", "8"}))
        return failure(name, "the poll period is 1, 2, 4 or 8");
    params.modbus().setRow(row, {c[0], c[1], c[2], c[3], c[4], c[5]});
    return {};
}

// With three rows, WAY[1] to WAY[3] replace or remove a row and WAY[4] with cells adds one. An
// empty WAY[4] and any WAY[5] are refused.
Expected<void> setDirection(ParamSet& params, std::string_view name, int row,
                            std::string_view value)
{
    DirectionRows& rows = params.directions();
    const int count = rows.count();
    if (row < 1 || row > count + 1)
        return failure(name, "direction rows are numbered 1 to " + std::to_string(count) +
                                 ", and " + std::to_string(count + 1) + " adds one");
    if (value.empty()) {
        if (row > count)
            return failure(name, "there is no such row to remove");
        // Stored rows start at 0, text rows at 1.
        rows.removeRow(row - 1);
        return {};
    }
    std::vector<std::string> c = splitCells(value);
    if (c.size() != 4)
        return failure(name, "a row is source;process;destination;protocol");
    if (!numberIn(c[0], 255, false) || !numberIn(c[2], 255, false))
        return failure(name, "source and destination are list indexes from 0 to 255");
    if (!numberIn(c[1], 15, false) || !numberIn(c[3], 15, false))
        return failure(name, "process and protocol are list indexes from 0 to 15");
    // std::stoi cannot throw here: numberIn has already accepted each of these cells as at most
    // six digits.
    DirectionRow d{std::stoi(c[0]), std::stoi(c[1]), std::stoi(c[2]), std::stoi(c[3])};
    if (row > count) {
        // If addRow returns false, the failure reports kNoResourceMessage together with
        // kDirectionRowsMax.
        if (!rows.addRow(d.entry()))
            return failure(name, std::string(kNoResourceMessage) + " (at most " +
                                     std::to_string(kDirectionRowsMax) + " directions)");
    } else {
        rows[row - 1] = d;
    }
    return {};
}

// The text cell c[1] is never read, and the parameter cells may be empty. selectOperation runs
// first. The parameters are written only for a nonzero operation, so with operation 0 any given
// parameters are dropped.
Expected<void> setAnalyzerRow(ParamSet& params, std::string_view name, int row,
                              std::string_view value)
{
    if (row < 1 || row > kAnalyzerRows)
        return failure(name, "rows are numbered 1 to " + std::to_string(kAnalyzerRows));
    AnalyzerTable& table = params.analyzer();
    if (value.empty()) {
        table.clearRow(row);
        return {};
    }
    std::vector<std::string> c = splitCells(value);
    if (c.size() != kAnalyzerColumns)
        return failure(name, "a row is operation;text;param1;param2;param3");
    if (!numberIn(c[0], 255, false))
        return failure(name, "the operation is a list index from 0 to 255");
    for (int p = 2; p < kAnalyzerColumns; ++p)
        if (!numberIn(c[static_cast<std::size_t>(p)], 255, true))
            return failure(name, "parameters are numbers from 0 to 255");
    table.selectOperation(row, std::stoi(c[0]));
    if (std::stoi(c[0]) != 0)
        for (int p = 2; p < kAnalyzerColumns; ++p)
            table.setCell(row, p, c[static_cast<std::size_t>(p)]);
    return {};
}

} // namespace

// Only the Modbus rows in use are listed, and every direction row is listed, numbered from 1. An
// analyzer row is listed when its operation cell, column 0, is not empty.
std::vector<std::string> tableLines(const ParamSet& params)
{
    std::vector<std::string> lines;
    for (int r = 1; r <= kModbusRows; ++r)
        if (params.modbus().inUse(r))
            lines.push_back(joinCells("ModGrid", r, params.modbus().row(r)));
    for (int i = 0; i < params.directions().count(); ++i) {
        const DirectionRow& d = params.directions()[i];
        lines.push_back(
            joinCells("WAY", i + 1,
                      std::array{std::to_string(d.source), std::to_string(d.process),
                                 std::to_string(d.destination), std::to_string(d.protocol)}));
    }
    for (int r = 1; r <= kAnalyzerRows; ++r)
        if (!params.analyzer().cell(r, 0).empty())
            lines.push_back(joinCells("LOGICGRID", r, params.analyzer().row(r)));
    return lines;
}

// Checks the form only, not the range: "ModGrid[999]" is a table row name here, but setTableRow
// refuses it.
bool isTableRowName(std::string_view name)
{
    return parseName(name).has_value();
}

Expected<void> setTableRow(ParamSet& params, std::string_view name, std::string_view value)
{
    auto r = parseName(name);
    if (!r)
        return Expected<void>::failure("unknown parameter " + std::string(name));
    if (r->table == "ModGrid")
        return setModbusRow(params, name, r->row, value);
    if (r->table == "WAY")
        return setDirection(params, name, r->row, value);
    // parseName admits only three tables, so a name that gets this far is a LOGICGRID row.
    return setAnalyzerRow(params, name, r->row, value);
}

} // namespace kmx::config
