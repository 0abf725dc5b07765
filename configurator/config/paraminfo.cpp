/*
 * Builds one static table describing every parameter on first use, together with a
 * name-to-position map over it. Small helper constructors fill ParamInfo for each kind, and the
 * order of the push_back calls in buildTable fixes each parameter's position for allParameters and
 * parameterIndex. The map's keys are string_views into the table's names, and findParameter
 * returns pointers into the same table.
 */
#include "configurator/config/paraminfo.h"

#include <array>
#include <string>
#include <unordered_map>

namespace kmx::config
{
namespace
{

using K = ParamKind;
using L = ListSource;

// A flag's limit is 1, and its default is "0" unless one is given.
ParamInfo flag(std::string_view name, std::string_view def = "0")
{
    return {name, K::Flag, 1, def, {}};
}
ParamInfo fixedChoice(std::string_view name, std::vector<std::string_view> items,
                      std::string_view def = "0", bool inImage = true)
{
    // The limit of a fixed list is its last index, so four items give 3. inImage false marks a
    // control that only the editor uses.
    int last = static_cast<int>(items.size()) - 1;
    return {name, K::Choice, last, def, std::move(items), L::Fixed, {}, false, inImage};
}
// A list refilled from the language file; `capacity` is the largest index its image
// field holds.
ParamInfo langChoice(std::string_view name, std::string_view section, int capacity,
                     std::vector<std::string_view> formItems)
{
    // The form items only stand in until the language file refills the list. The limit is the
    // capacity of the image field, for example 255, or 15 for an input type that shares its byte
    // with the state.
    return {name, K::Choice, capacity, "0", std::move(formItems), L::Language, section};
}
ParamInfo number(std::string_view name, int limit, std::string_view def, bool digitsOnly,
                 bool inImage = true)
{
    return {name, K::Number, limit, def, {}, L::Fixed, {}, digitsOnly, inImage};
}
// PIN code: digits whose text goes into a 5-byte image field as typed. Not a number: an
// emptied field stays empty and leading zeros are the user's.
ParamInfo pin(std::string_view name)
{
    // With maxChars 4, digitText() is true, so set checks only digits and length, and the default
    // stays empty.
    ParamInfo p = number(name, 9999, "", true);
    p.maxChars = 4;
    return p;
}
ParamInfo text(std::string_view name, int maxChars, std::string_view def = "",
               bool digitsOnly = false)
{
    return {name, K::Text, maxChars, def, {}, L::Fixed, {}, digitsOnly};
}

const std::vector<std::string_view> kOperators = {
    "Автоматически, данные с СИМ карты", "Билайн", "Мегафон", "МТС", "Теле2", "Другой"};
const std::vector<std::string_view> kInputTypes = {"Не используется", "Аналоговый", "Частотный"};
const std::vector<std::string_view> kInputActions = {"Нет"};
const std::vector<std::string_view> kInputStates = {"Выше границы", "Ниже границы"};
const std::vector<std::string_view> kSpeeds = {"4800", "9600", "19200", "38400", "57600", "115200"};
const std::vector<std::string_view> kStops = {"1", "2"};
const std::vector<std::string_view> kParities = {"Нет", "Чет", "Нечет"};

// Items of UPSTR: ten fixed values, then the values of Modbus registers 1 to 64 (register
// k at index 9 + k).
std::vector<std::string_view> dataSetItems()
{
    // The register texts live in a static vector, so the string_views placed into items stay valid
    // after this function returns.
    static const std::vector<std::string> registers = [] {
        std::vector<std::string> r;
        for (int k = 1; k <= 64; ++k)
            r.push_back("Значение регистра " + std::to_string(k));
        return r;
    }();
    // The ten fixed items take indexes 0 to 9; with the 64 register items the list has 74 entries,
    // matching kUpstrItems.
    std::vector<std::string_view> items = {"Контрольная сумма пакета (Modbus RTU)",
                                           "Кол-во информационных данных",
                                           "Номер модема",
                                           "Наименование модема",
                                           "Напряжение питания",
                                           "Температура процессора",
                                           "Уровень сигнала GSM",
                                           "Значение на входе 1",
                                           "Значение на входе 2",
                                           "Состояние выхода"};
    items.insert(items.end(), registers.begin(), registers.end());
    return items;
}

std::vector<ParamInfo> buildTable()
{
    std::vector<ParamInfo> t;
    // SIM cards
    t.push_back(langChoice("OPERATOR", "OpList", 255, kOperators));
    t.push_back(text("UserAPN", 39));
    t.push_back(pin("SIMPIN"));
    t.push_back(text("SIMNUM1", 15, "+7", true));
    t.push_back(langChoice("OPERATOR2", "OpList", 255, kOperators));
    t.push_back(text("UserAPN2", 39));
    t.push_back(pin("SIMPIN2"));
    t.push_back(text("SIMNUM2", 15, "+7", true));
    t.push_back(fixedChoice("SIMGROUP", {"SIM 1", "SIM 2"}));
    t.push_back(flag("ASS"));
    t.push_back(number("SIMRETTIME", 250, "0", false));
    t.push_back(text("CHECKIP", 23, "ya.ru:80"));
    t.push_back(number("CHECKTIME", 250, "0", false));
    t.push_back(flag("NTPEN"));
    t.push_back(text("NTPADR", 23, "address:port"));
    // Connections 1 to 3
    static constexpr std::array<std::array<std::string_view, 3>, 3> kConnections = {{
        {"CON_EN1", "CON_ADR1", "CON_TIME1"},
        {"CON_EN2", "CON_ADR2", "CON_TIME2"},
        {"CON_EN3", "CON_ADR3", "CON_TIME3"},
    }};
    // Each connection adds an enable flag, an address text of up to 25 characters and a time
    // number of up to 65000.
    for (const auto& c : kConnections) {
        t.push_back(flag(c[0]));
        t.push_back(text(c[1], 25, "address:port"));
        t.push_back(number(c[2], 65000, "0", false));
    }
    // Access
    t.push_back(flag("GetPass"));
    t.push_back(number("PassW", 9999, "8057", true));
    t.push_back(number("SMSPass", 9999, "8057", true));
    t.push_back(flag("SMSFromAll"));
    t.push_back(flag("CallFromAll"));
    t.push_back(flag("AutoUpdate"));
    t.push_back(number("NumDev", 65535, "0", true));
    t.push_back(text("MNAME", 15, "", true));
    // Watchdog
    t.push_back(number("RESTARTTIME", 168, "4", true));
    t.push_back(number("TestMesInterval", 250, "30", true));
    // RS232, RS485
    t.push_back(flag("RS232EN", "1"));
    t.push_back(fixedChoice("RS232BAUD", kSpeeds, "5"));
    t.push_back(fixedChoice("RS232STOP", kStops));
    t.push_back(fixedChoice("RS232PAR", kParities));
    t.push_back(flag("RS485EN", "1"));
    t.push_back(fixedChoice("RS485BAUD", kSpeeds, "1"));
    t.push_back(fixedChoice("RS485STOP", kStops));
    t.push_back(fixedChoice("RS485PAR", kParities));
    // Inputs (type and state share a byte: 4 bits each)
    t.push_back(langChoice("IN1TYPE", "Input1", 15, kInputTypes));
    t.push_back(fixedChoice("IN1State", kInputStates));
    t.push_back(number("IN1Level", 36000, "5000", true));
    t.push_back(langChoice("IN1ACT", "InputAction", 255, kInputActions));
    t.push_back(langChoice("IN2TYPE", "Input2", 15, kInputTypes));
    t.push_back(fixedChoice("IN2State", kInputStates));
    t.push_back(number("IN2Level", 36000, "5000", true));
    t.push_back(langChoice("IN2ACT", "InputAction", 255, kInputActions));
    // ModBus settings
    t.push_back(flag("MBEn"));
    t.push_back(fixedChoice("MBMode", {"Ведущий", "Ведомый"}));
    t.push_back(number("MBTimeout", 250, "50", true));
    // Local processor
    t.push_back(number("USENDTIME", 254, "0", true));
    t.push_back(fixedChoice("UPFORMAT",
                            {"Сырой набор данных", "Структура (ТЕГ:РАЗМЕРНОСТЬ:ДАННЫЕ)",
                             "ASCII строка (ПАРАМЕТР=ЗНАЧЕНИЕ)"},
                            "2"));
    // The tick list's limit is its item count; ParamSet keeps its ticks apart from the text and
    // index values.
    t.push_back({"UPSTR", K::TickList, kUpstrItems, "", dataSetItems()});
    // Modbus row editor: controls of the page, not carried in the image
    t.push_back(number("MBSID", 254, "", true, false));
    t.push_back(number("MBREG", 65535, "", true, false));
    t.push_back(fixedChoice("MBCOM", {"1", "2", "3", "4"}, "0", false));
    t.push_back(fixedChoice("MBLEN", {"1", "2"}, "0", false));
    t.push_back(fixedChoice("MBDTYPE", {"знаковое", "без знаковое", "вещественное"}, "0", false));
    t.push_back(fixedChoice("MBTime", {"1", "2", "4", "8"}, "0", false));
    return t;
}

const std::vector<ParamInfo>& table()
{
    static const std::vector<ParamInfo> t = buildTable();
    return t;
}

const std::unordered_map<std::string_view, int>& nameIndex()
{
    // The map is built once from table(); if a name appeared twice, emplace would keep its first
    // position.
    static const std::unordered_map<std::string_view, int> m = [] {
        std::unordered_map<std::string_view, int> r;
        const auto& t = table();
        for (std::size_t i = 0; i < t.size(); ++i)
            r.emplace(t[i].name, static_cast<int>(i));
        return r;
    }();
    return m;
}

} // namespace

std::span<const ParamInfo> allParameters()
{
    return table();
}

int parameterIndex(std::string_view name)
{
    const auto& m = nameIndex();
    auto it = m.find(name);
    return it == m.end() ? -1 : it->second;
}

const ParamInfo* findParameter(std::string_view name)
{
    int i = parameterIndex(name);
    // The pointer points into the static table, which lives until the program ends.
    return i < 0 ? nullptr : &table()[static_cast<std::size_t>(i)];
}

} // namespace kmx::config
