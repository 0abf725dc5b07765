#pragma once
// The configuration being edited: every parameter under its control's name, the Modbus
// poll table, the direction rows and the analyzer table. No widgets: the window binds
// its controls to this model by name.
//
// Values as the editor shows them (get / set):
//   flag      "0" or "1"
//   choice    the selected index in decimal. The item texts of the language lists
//             (OPERATOR, OPERATOR2: "OpList"; IN1TYPE: "Input1"; IN2TYPE: "Input2";
//             IN1ACT, IN2ACT: "InputAction"; and in the tables the "LogicAction",
//             "SrcDestList", "ProcessList" and "ProtocolList" lists) come from the
//             language file: the model stores and carries only indexes. (The two items
//             of IN1State and IN2State are a fixed list whose texts are replaced by
//             "Strings"/"Str19" and "Str20".)
//   number    the text of the field as typed ("00012" stays "00012")
//   text      the text, UTF-8
//   UPSTR     the ticked item indexes, ascending, separated by ',' ("" for none)
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "configurator/config/analyzertable.h"
#include "configurator/config/directionrows.h"
#include "configurator/config/modbustable.h"
#include "configurator/config/paraminfo.h"

namespace kmx::config
{

class ParamSet
{
public:
    ParamSet(); // holds the defaults

    // Every parameter to its default, the Modbus table and analyzer table emptied, the
    // Modbus row editor reset, the direction rows replaced by the three default ones.
    // (The config path is the caller's: it becomes "default.fcg".)
    void Load_default();

    // Generic access by name, in the editor's form (see above).
    // get() of an unknown name gives an empty text.
    std::string get(std::string_view name) const;
    // Takes a value the way the editor would, or refuses it (nothing changes then): an
    // unknown name, a flag other than 0/1, an index beyond its list, a number that does
    // not convert or is above its limit, a text too long for its field or with a
    // non-digit in a digits-only field. The error names the parameter and says why.
    Expected<void> set(std::string_view name, std::string_view value);

    // Typed access; these store what they are given (the window mirrors what the user
    // typed; bad numbers are caught when the image is built). An unknown name or a name
    // of another kind throws std::invalid_argument (a programming error).
    bool flag(std::string_view name) const;
    void setFlag(std::string_view name, bool on);
    int choice(std::string_view name) const;
    void setChoice(std::string_view name, int index);
    // Numbers and texts.
    const std::string& text(std::string_view name) const;
    void setText(std::string_view name, std::string value);

    // UPSTR, items 0..73.
    bool ticked(int item) const;
    void setTicked(int item, bool on);
    void untickAll(); // "Снять выделение": untick all

    ModbusTable& modbus() { return modbus_; }
    const ModbusTable& modbus() const { return modbus_; }
    DirectionRows& directions() { return directions_; }
    const DirectionRows& directions() const { return directions_; }
    AnalyzerTable& analyzer() { return analyzer_; }
    const AnalyzerTable& analyzer() const { return analyzer_; }

    bool operator==(const ParamSet&) const = default;

private:
    int indexOf(std::string_view name, ParamKind a, ParamKind b) const;

    std::vector<std::string> texts_; // numbers and texts, by parameter position
    std::vector<int> indexes_;       // flags (0/1) and choices, by parameter position
    std::array<bool, kUpstrItems> ticks_{};
    ModbusTable modbus_;
    DirectionRows directions_;
    AnalyzerTable analyzer_;
};

} // namespace kmx::config
