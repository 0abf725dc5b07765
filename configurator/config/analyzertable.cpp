/*
 * Edits the analyzer grid's data rows, numbered from 1 and stored at index row - 1 in rows_, and
 * maps operation indexes to the texts of the list the window sets. selectOperation writes the pair
 * of cells that operationSelection later reads back from column 0.
 */
#include "configurator/config/analyzertable.h"

#include "configurator/config/editrules.h"

namespace kmx::config
{
AnalyzerTable::AnalyzerTable() = default;

void AnalyzerTable::moveRow(int from, int to)
{
    if (!validRow(from) || !validRow(to) || from == to)
        return;
    Row moving = std::move(rows_[static_cast<std::size_t>(from - 1)]);
    // Rows between the two shift one step toward from; for from 2 and to 5, rows 3 to 5 move up to
    // 2 to 4 and the moved row lands in 5.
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

void AnalyzerTable::selectOperation(int row, int index)
{
    if (!validRow(row))
        return;
    if (index == 0) {
        clearRow(row);
        return;
    }
    setCell(row, 0, std::to_string(index));
    setCell(row, 1, operationText(index));
}

Expected<int> AnalyzerTable::operationSelection(int row) const
{
    // The conversion error of column 0 is passed on unchanged.
    auto v = UserStrToInt(cell(row, 0));
    if (!v)
        return Expected<int>::failure(v.error());
    return *v;
}

std::string AnalyzerTable::operationText(int index) const
{
    // Negative or past-the-end indexes give an empty text instead of reading outside the list.
    if (index < 0 || static_cast<std::size_t>(index) >= operations_.size())
        return {};
    return operations_[static_cast<std::size_t>(index)];
}

} // namespace kmx::config
