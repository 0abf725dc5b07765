// The Modbus block (kind 2): Modbus settings, the poll table packed into consecutive
// rows, and the analyzer rows in place.
#include <string>

#include "configurator/config/blockfields.h"
#include "configurator/config/modbuslayout.h"
#include "configurator/config/paramset.h"

namespace kmx::config
{
using namespace detail;

namespace
{

// Builds the field name given to the number reader, for example "ModGrid row 3, column 1", so a
// bad cell can be named.
std::string cellName(const char* table, int row, int column)
{
    return std::string(table) + " row " + std::to_string(row) + ", column " +
           std::to_string(column);
}

// "1" and any unlisted text give code 0; the reader turns the code back into 1 << code seconds, so
// "8" gives 3 and then 8.
int periodCode(std::string_view seconds)
{
    if (seconds == "2")
        return 1;
    if (seconds == "4")
        return 2;
    if (seconds == "8")
        return 3;
    return 0;
}

} // namespace

BuildResult Write_config2(const ParamSet& params, Block& out)
{
    Block b;
    NumberReader num;
    writeHeader(b, 2);
    std::uint8_t* d = b.data();

    const ModbusTable& table = params.modbus();
    std::size_t next = 0;
    // Rows in use are packed into consecutive block rows in table order. For example, table rows 1
    // and 5 land in block rows 0 and 1, and next stops the loop once 64 block rows are taken.
    for (int row = 1; row <= kModbusRows && next < kModbusRows; ++row) {
        if (!table.inUse(row))
            continue;
        // Each cell goes through num, whose status is checked only once, after every field has
        // been written.
        auto cell = [&](int column) {
            return num(cellName("ModGrid", row, column), table.cell(row, column));
        };
        std::uint8_t* r = d + kModbusRowsAt + kModbusRowSize * next++;
        const std::int32_t slave = cell(0);
        const std::int32_t reg = cell(1);
        const std::int32_t function = cell(2);
        const std::int32_t count = cell(3);
        // A count of 1 or 2 becomes 0 or 1 in bits 0-1. For example, count 2, period "4" and type
        // "float" give 1 | 2<<2 | 2<<4 = 0x29.
        r[0] = u8(((count - 1) & 3) | (periodCode(table.cell(row, 5)) << 2) |
                  (ModbusTable::typeCode(table.cell(row, 4)) << 4));
        r[1] = u8(function);
        r[2] = u8(slave);
        putLe16(r + 3, u16(reg));
    }
    d[kModbusTimeoutAt] = u8(num("MBTimeout", params.text("MBTimeout")));
    d[kModbusSettingsAt] = u8(params.flag("MBEn") | ((params.choice("MBMode") & 1) << 1));

    const AnalyzerTable& analyzer = params.analyzer();
    for (int row = 1; row <= kAnalyzerRows; ++row) {
        std::uint8_t* r = d + kAnalyzerRowsAt + 4 * static_cast<std::size_t>(row - 1);
        r[0] = u8(num(cellName("LOGICGRID", row, 0), analyzer.cell(row, 0)));
        for (int p = 0; p < 3; ++p)
            r[1 + p] = u8(num(cellName("LOGICGRID", row, 2 + p), analyzer.cell(row, 2 + p)));
    }

    // Any parse failure returns here, before the CRC is written, and leaves out unchanged.
    if (!num.status)
        return num.status;
    writeCrc(b);
    out = b;
    return {};
}

void Read_config2(const Block& b, ParamSet& params)
{
    const std::uint8_t* d = b.data();
    ModbusTable& table = params.modbus();
    table.clear();
    // Block row i refills table row i + 1, so a packed block fills table rows 1 to n.
    for (int i = 0; i < kModbusRows; ++i) {
        const std::uint8_t* r = d + kModbusRowsAt + kModbusRowSize * static_cast<std::size_t>(i);
        if (r[2] == 0)
            continue; // an empty row: its table row stays empty
        // Rebuilds the six text cells; format byte 0x29, for example, gives count "2", the word
        // for type code 2, and period "4".
        table.setRow(i + 1, {std::to_string(r[2]), std::to_string(getLe16(r + 3)),
                             std::to_string(r[1]), std::to_string((r[0] & 3) + 1),
                             std::string(ModbusTable::typeWord((r[0] >> 4) & 3)),
                             std::to_string(1 << ((r[0] >> 2) & 3))});
    }
    params.setText("MBTimeout", std::to_string(d[kModbusTimeoutAt]));
    params.setFlag("MBEn", d[kModbusSettingsAt] & 1);
    params.setChoice("MBMode", (d[kModbusSettingsAt] >> 1) & 1);

    AnalyzerTable& analyzer = params.analyzer();
    analyzer.clear();
    for (int i = 0; i < kAnalyzerRows; ++i) {
        const std::uint8_t* r = d + kAnalyzerRowsAt + 4 * static_cast<std::size_t>(i);
        // An analyzer row whose first byte is 0 stays empty; analyzer rows are read in place, not
        // packed.
        if (r[0] == 0)
            continue;
        analyzer.setRow(i + 1, {std::to_string(r[0]), analyzer.operationText(r[0]),
                                std::to_string(r[1]), std::to_string(r[2]), std::to_string(r[3])});
    }
}

} // namespace kmx::config
