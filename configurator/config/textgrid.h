#pragma once
// A bounded grid of text cells with 1-based rows, as the editor's string grids hold them
// (the Modbus poll table, the analyzer table). Reading outside the grid gives an empty
// text; writing outside it changes nothing.
#include <array>
#include <cstddef>
#include <string>

namespace kmx::config
{

template <int Rows, int Cols> class TextGrid
{
public:
    static_assert(Rows > 0 && Cols > 0);
    using Row = std::array<std::string, Cols>;
    static constexpr int kRows = Rows;
    static constexpr int kColumns = Cols;

    // row 1..Rows, column 0..Cols-1.
    const std::string& cell(int row, int column) const
    {
        static const std::string empty;
        if (!validRow(row) || column < 0 || column >= Cols)
            return empty;
        return rows_[index(row)][static_cast<std::size_t>(column)];
    }
    void setCell(int row, int column, std::string text)
    {
        if (validRow(row) && column >= 0 && column < Cols)
            rows_[index(row)][static_cast<std::size_t>(column)] = std::move(text);
    }
    const Row& row(int row) const
    {
        static const Row empty{};
        return validRow(row) ? rows_[index(row)] : empty;
    }
    void setRow(int row, Row cells)
    {
        if (validRow(row))
            rows_[index(row)] = std::move(cells);
    }
    void clearRow(int row) { setRow(row, Row{}); }
    void clear() { rows_.fill(Row{}); }

    bool operator==(const TextGrid&) const = default;

protected:
    static bool validRow(int row) { return row >= 1 && row <= Rows; }
    static std::size_t index(int row) { return static_cast<std::size_t>(row - 1); }

    std::array<Row, Rows> rows_{};
};

} // namespace kmx::config
