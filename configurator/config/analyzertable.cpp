#include "configurator/config/analyzertable.h"

#include "configurator/config/editrules.h"

namespace kmx::config
{
namespace
{
const std::string kEmpty;
const AnalyzerTable::Row kEmptyRow{};
bool valid(int row)
{
    return row >= 1 && row <= kAnalyzerRows;
}
} // namespace

AnalyzerTable::AnalyzerTable() = default;

const std::string& AnalyzerTable::cell(int row, int column) const
{
    if (!valid(row) || column < 0 || column >= kAnalyzerColumns)
        return kEmpty;
    return rows_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column)];
}

void AnalyzerTable::setCell(int row, int column, std::string text)
{
    if (valid(row) && column >= 0 && column < kAnalyzerColumns)
        rows_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column)] =
            std::move(text);
}

const AnalyzerTable::Row& AnalyzerTable::row(int row) const
{
    return valid(row) ? rows_[static_cast<std::size_t>(row - 1)] : kEmptyRow;
}

void AnalyzerTable::setRow(int row, Row cells)
{
    if (valid(row))
        rows_[static_cast<std::size_t>(row - 1)] = std::move(cells);
}

void AnalyzerTable::N1Click(int row)
{
    setRow(row, Row{});
}

void AnalyzerTable::N2Click()
{
    rows_.fill(Row{});
}

void AnalyzerTable::moveRow(int from, int to)
{
    if (!valid(from) || !valid(to) || from == to)
        return;
    Row moving = std::move(rows_[static_cast<std::size_t>(from - 1)]);
    if (from < to) {
        for (int r = from; r < to; ++r)
            rows_[static_cast<std::size_t>(r - 1)] = std::move(rows_[static_cast<std::size_t>(r)]);
    } else {
        for (int r = from; r > to; --r)
            rows_[static_cast<std::size_t>(r - 1)] =
                std::move(rows_[static_cast<std::size_t>(r - 2)]);
    }
    rows_[static_cast<std::size_t>(to - 1)] = std::move(moving);
}

void AnalyzerTable::LaComboSelect(int row, int index)
{
    if (!valid(row))
        return;
    if (index == 0) {
        N1Click(row);
        return;
    }
    setCell(row, 0, std::to_string(index));
    setCell(row, 1, operationText(index));
}

Expected<int> AnalyzerTable::operationSelection(int row) const
{
    auto v = UserStrToInt(cell(row, 0));
    if (!v)
        return Expected<int>::failure(v.error());
    return *v;
}

std::string AnalyzerTable::operationText(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= operations_.size())
        return {};
    return operations_[static_cast<std::size_t>(index)];
}

} // namespace kmx::config
