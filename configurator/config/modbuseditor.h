#pragma once
// The Modbus row editor (MBSID, MBREG, MBCOM, MBLEN, MBDTYPE, MBTime) acting on the
// Modbus table of a parameter set. Each operation returns the message to show in the
// message panel, or an empty view when there is none; a refused operation changes
// nothing.
#include <string_view>

namespace kmx::config
{

class ParamSet;

inline constexpr std::string_view kGiveIdAndRegister = "Укажите ID и Register";
inline constexpr std::string_view kGiveReadFunction = "Укажите функцию чтения";
inline constexpr std::string_view kNoFreeCell = "Нет свободной ячейки";
inline constexpr std::string_view kCellNotFound = "Ячейка с заданными параметрами не найдена";

// Fills the first free row from the editor, then empties MBREG.
std::string_view addEditorRow(ParamSet& params);
// Overwrites the selected row (1..64) from the editor when that row is in use.
void changeRowFromEditor(ParamSet& params, int selectedRow);
// Empties the first row whose slave address and register read exactly as MBSID and
// MBREG, then closes the gap.
std::string_view deleteEditorRow(ParamSet& params);
// Loads the selected row (1..64) into the editor; a cell matching no item leaves that
// choice as it was.
void loadRowIntoEditor(ParamSet& params, int selectedRow);

} // namespace kmx::config
