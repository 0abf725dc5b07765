#pragma once
// The Modbus poll table ModGrid: data rows 1..64, six text cells each. A row is in use
// when its column 0 (slave address) is not empty.
//   0 slave address   1 register   2 function "1".."4"   3 count "1" or "2"
//   4 data type "signed" / "unsigned" / "float"   5 poll period in seconds "1","2","4","8"
#include <array>
#include <string>

#include "configurator/config/paraminfo.h"
#include "configurator/config/textgrid.h"

namespace kmx::config
{

class ModbusTable : public TextGrid<kModbusRows, kModbusColumns>
{
public:
    ModbusTable(); // out of line: keeps the compiler from evaluating the tables as constants

    bool inUse(int row) const { return !cell(row, 0).empty(); }

    // One pass over rows 1..63: a row with an empty column 0 takes the cells of the row
    // below, which is emptied. Closes one gap.
    void closeGap();

    // Column 4 words by data type code: 0 "signed", 1 "unsigned", 2 "float".
    static std::string_view typeWord(int code);
    // Code of a column 4 word: 2 "float", 1 "unsigned", 0 anything else.
    static int typeCode(std::string_view word);

    bool operator==(const ModbusTable&) const = default;
};

} // namespace kmx::config
