#pragma once
// The tables as lines of text, for scripting (kmxcfg show / set):
//   ModGrid[N]=address;register;function;count;type;period   (rows in use, N 1..64)
//   WAY[N]=source;process;destination;protocol                (every direction row, N from 1)
//   LOGICGRID[N]=operation;text;param1;param2;param3          (rows in use, N 1..10)
#include <string>
#include <string_view>
#include <vector>

#include "configurator/config/paramset.h"

namespace kmx::config
{

std::vector<std::string> tableLines(const ParamSet& params);

// Whether name has the form ModGrid[N], WAY[N] or LOGICGRID[N].
bool isTableRowName(std::string_view name);

// Sets one row from its text with the editors' rules; an empty value empties the row
// (ModGrid, LOGICGRID) or removes it (WAY). WAY[count + 1] adds a direction row.
// LOGICGRID's text cell is ignored: the operation's text comes from the language file.
Expected<void> setTableRow(ParamSet& params, std::string_view name, std::string_view value);

} // namespace kmx::config
