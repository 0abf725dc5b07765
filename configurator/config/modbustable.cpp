#include "configurator/config/modbustable.h"

namespace kmx::config
{
namespace
{
const std::string kEmpty;
const ModbusTable::Row kEmptyRow{};
bool valid(int row)
{
    return row >= 1 && row <= kModbusRows;
}
} // namespace

ModbusTable::ModbusTable() = default;

const std::string& ModbusTable::cell(int row, int column) const
{
    if (!valid(row) || column < 0 || column >= kModbusColumns)
        return kEmpty;
    return rows_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column)];
}

void ModbusTable::setCell(int row, int column, std::string text)
{
    if (valid(row) && column >= 0 && column < kModbusColumns)
        rows_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column)] =
            std::move(text);
}

const ModbusTable::Row& ModbusTable::row(int row) const
{
    return valid(row) ? rows_[static_cast<std::size_t>(row - 1)] : kEmptyRow;
}

void ModbusTable::setRow(int row, Row cells)
{
    if (valid(row))
        rows_[static_cast<std::size_t>(row - 1)] = std::move(cells);
}

void ModbusTable::clearRow(int row)
{
    setRow(row, Row{});
}

void ModbusTable::MBCLEARClick()
{
    rows_.fill(Row{});
}

void ModbusTable::ModBusStrShiftData()
{
    for (std::size_t r = 0; r + 1 < rows_.size(); ++r) {
        if (rows_[r][0].empty()) {
            rows_[r] = std::move(rows_[r + 1]);
            rows_[r + 1] = Row{};
        }
    }
}

std::string_view ModbusTable::typeWord(int code)
{
    switch (code) {
    case 1:
        return "unsigned";
    case 2:
        return "float";
    default:
        return "signed";
    }
}

int ModbusTable::typeCode(std::string_view word)
{
    if (word == "float")
        return 2;
    if (word == "unsigned")
        return 1;
    return 0;
}

} // namespace kmx::config
