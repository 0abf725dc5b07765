#pragma once
// Formats texts taken from the language file ("Вход %d", "Unknown command %d",
// "1 - %s, 2 - %s, 3 - %s"). The format comes from a file, so it is never handed to printf:
// only the conversions below are understood, a missing argument reads as 0 or an empty text,
// an unknown conversion stays as written, and widths and precisions are bounded.
//
//   %[-][0][width][.precision](d|u|x|X|s|f)   and %% for a percent sign
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kmx
{

using FormatArg = std::variant<long long, double, std::string>;

std::string formatText(std::string_view format, const std::vector<FormatArg>& args);

} // namespace kmx
