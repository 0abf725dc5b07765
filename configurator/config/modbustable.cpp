/*
 * Converts between data type codes and their column 4 words, and compacts the table's rows after a
 * row is emptied.
 */
#include "configurator/config/modbustable.h"

namespace kmx::config
{
ModbusTable::ModbusTable() = default;

void ModbusTable::closeGap()
{
    // The row just emptied is the next one tested, so one gap walks down to the end. For example,
    // with rows A, empty, empty, B the result is A, empty, B, empty.
    for (std::size_t r = 0; r + 1 < rows_.size(); ++r) {
        if (rows_[r][0].empty()) {
            rows_[r] = std::move(rows_[r + 1]);
            rows_[r + 1] = Row{};
        }
    }
}

// For codes 0 to 2 typeWord and typeCode reverse each other; any other code reads as "signed".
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
