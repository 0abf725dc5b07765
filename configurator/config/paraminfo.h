#pragma once
// The modem's parameters as the editor knows them: name (the control's name), kind,
// limit, default and fixed list, in one fixed order. The window binds each control to
// the parameter of the same name; kmxcfg prints and sets them in this order.
#include <span>
#include <string_view>
#include <vector>

namespace kmx::config
{

enum class ParamKind {
    Flag,     // check box: "0" or "1"
    Choice,   // drop-down list: the 0-based index of the selected item, in decimal
    Number,   // numeric entry field: the text as typed, checked by the numeric limit rule
    Text,     // single-line text (UTF-8 inside the program)
    TickList, // list of check boxes (UPSTR): the ticked item indexes, ascending
};

// Where a choice list gets its item texts. Language lists are refilled from the named
// section of the language file when a language is applied; the model only ever stores
// the index, so the item texts here are the form's own items that serve until then.
enum class ListSource { Fixed, Language };

struct ParamInfo {
    std::string_view name;
    ParamKind kind;
    // Number: the numeric limit (the largest value the field keeps).
    // Text: the most characters the field takes (Windows-1251 characters).
    // Choice: the largest index the image can carry for a language list, or the last
    //         index of a fixed list.
    // TickList: the number of items.
    int limit;
    std::string_view defaultValue;       // as get() shows it
    std::vector<std::string_view> items; // fixed items, or the form's own items
    ListSource source = ListSource::Fixed;
    std::string_view langSection = {}; // language file section of a language list
    bool digitsOnly = false;           // the field accepts digit keys only
    bool inImage = true;               // false: editor control only (Modbus row editor)
    // Number carried as text (SIMPIN, SIMPIN2): the most characters its image field holds.
    // Such a field is a digit text: digits only, at most this many, empty allowed; the
    // numeric limit rule does not apply to it.
    int maxChars = 0;
    bool digitText() const { return kind == ParamKind::Number && maxChars > 0; }
};

// Every parameter, in the documented order (see paraminfo.cpp).
std::span<const ParamInfo> allParameters();
// The parameter called name (case-sensitive), or nullptr.
const ParamInfo* findParameter(std::string_view name);
// Position of a parameter in allParameters(), or -1.
int parameterIndex(std::string_view name);

// Sizes of the list-like parts of the configuration.
inline constexpr int kModbusRows = 64; // data rows 1..64 of ModGrid
inline constexpr int kModbusColumns = 6;
inline constexpr int kDirectionRowsMax = 24;
inline constexpr int kAnalyzerRows = 10; // data rows 1..10 of LOGICGRID
inline constexpr int kAnalyzerColumns = 5;
inline constexpr int kUpstrItems = 74;

} // namespace kmx::config
