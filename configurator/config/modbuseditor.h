#pragma once
// The Modbus row editor (MBSID, MBREG, MBCOM, MBLEN, MBDTYPE, MBTime) acting on the
// Modbus table of a parameter set. An operation that is refused changes nothing; its
// error is the message to show in the message panel.
#include <string_view>

#include "common/expected.h"

namespace kmx::config
{

class ParamSet;

inline constexpr std::string_view kGiveIdAndRegister = "Укажите ID и Register";
inline constexpr std::string_view kGiveReadFunction = "Укажите функцию чтения";
inline constexpr std::string_view kNoFreeCell = "Нет свободной ячейки";
inline constexpr std::string_view kCellNotFound = "Ячейка с заданными параметрами не найдена";

// Fills the first free row from the editor, then empties MBREG.
Expected<void> addEditorRow(ParamSet& params);
// Overwrites the selected row (1..64) from the editor when that row is in use.
void changeRowFromEditor(ParamSet& params, int selectedRow);
// Empties the first row whose slave address and register read exactly as MBSID and
// MBREG, then closes the gap.
Expected<void> deleteEditorRow(ParamSet& params);
// Loads the selected row (1..64) into the editor; a cell matching no item leaves that
// choice as it was.
void loadRowIntoEditor(ParamSet& params, int selectedRow);

} // namespace kmx::config
