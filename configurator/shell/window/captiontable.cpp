/*
 * Holds three fixed lookup tables as function-local statics: which controls take which "Strings"
 * key, which list sections refill which drop-downs and with what item prefix, and the hint key
 * with a Russian fallback for each menu picture. Each table is built on the first call and lives
 * until the program ends, so callers may keep the returned references. Entries hold string_view
 * over literals only, so no view outlives its text.
 */
#include "captiontable.h"

// A key with several targets writes the same text to each, adding that target's suffix: "Str30"
// gives CNP1, CNP2 and CNP3 the text followed by " 1", " 2" and " 3". The keys are not a
// contiguous range, since Str16, Str23 and others have no entry.
const std::vector<CaptionEntry>& stringsCaptions()
{
    static const std::vector<CaptionEntry> table = {
        {"Str0", {{"Label27", ""}}},
        {"Str1", {{"Label13", ""}}},
        {"Str2", {{"Label321", ""}}},
        {"Str3", {{"Label23", ""}}},
        {"Str4", {{"Label22", ""}}},
        {"Str5", {{"RzGroupBox7", ""}}},
        {"Str6", {{"UploadConfigButton", ""}}},
        {"Str7", {{"DownloadConfigButton", ""}}},
        {"Str8", {{"AutoSendConfig", ""}}},
        {"Str9", {{"Label63", ""}}},
        {"Str10", {{"RzGroupBox5", ""}}},
        {"Str11", {{"RzGroupBox8", ""}}},
        {"Str12", {{"Label50", ""}}},
        {"Str13", {{"TabSheet19", ""}}},
        {"Str14", {{"TabSheet20", ""}}},
        {"Str15", {{"TabSheet21", ""}}},
        {"Str17", {{"IGroup", ""}}},
        {"Str18", {{"Label4", " 1"}, {"Label7", " 2"}}},
        {"Str19", {{"IN1State#0", ""}, {"IN2State#0", ""}}},
        {"Str20", {{"IN1State#1", ""}, {"IN2State#1", ""}}},
        {"Str21", {{"Label14", ""}}},
        {"Str22", {{"RS232EN", ""}, {"RS485EN", ""}, {"NTPEN", ""}}},
        {"Str28", {{"RzGroupBox1", ""}}},
        {"Str30", {{"CNP1", " 1"}, {"CNP2", " 2"}, {"CNP3", " 3"}}},
        {"Str31", {{"CON_EN1", ""}, {"CON_EN2", ""}, {"CON_EN3", ""}}},
        {"Str34", {{"Label17", ""}, {"Label24", ""}, {"Label29", ""}}},
        {"Str36", {{"GetPass", ""}}},
        {"Str37", {{"Label70", ""}}},
        {"Str38", {{"SMSFromAll", ""}}},
        {"Str39", {{"CallFromAll", ""}}},
        {"Str40", {{"AutoUpdate", ""}}},
        {"Str41", {{"Label8", ""}}},
        {"Str43", {{"SIMGROUP", ""}}},
        {"Str44", {{"Label33", ""}}},
        {"Str45", {{"CHGROUP", ""}}},
        {"Str46", {{"Label45", ""}}},
        {"Str47", {{"AGROUP", ""}}},
        {"Str48", {{"WGROUP", ""}}},
        {"Str49", {{"Label46", ""}}},
        {"Str50", {{"Label47", ""}}},
        {"Str51", {{"ASS", ""}}},
        {"Str52", {{"TabSheet5", ""}, {"SrcDestGroup", ""}}},
        {"Str53", {{"AddSrcDest", ""}}},
        {"Str54", {{"Panel14", ""}}},
    };
    return table;
}

// Each entry pairs a section with the prefix of its item keys and the drop-downs filled from it.
// "Input1" and "Input2" share the prefix "In" but fill different lists, while "InputAction" fills
// both IN1ACT and IN2ACT from one section.
const std::vector<ListEntry>& languageLists()
{
    static const std::vector<ListEntry> table = {
        {"Input1", "In", {"IN1TYPE"}},
        {"Input2", "In", {"IN2TYPE"}},
        {"InputAction", "IA", {"IN1ACT", "IN2ACT"}},
        {"OpList", "Op", {"OPERATOR", "OPERATOR2"}},
        {"LogicAction", "La", {"LaCombo"}},
    };
    return table;
}

// The position in this vector is the menu picture's index: entry 0 is for MImage0 and entry 10 for
// MImage10. That gives eleven entries, one for each left edge in the window's menu.
const std::vector<MenuHint>& menuHints()
{
    static const std::vector<MenuHint> table = {
        {"New_config", "Файл конфигурации по умолчанию"},
        {"Open_config", "Открыть файл конфигурации"},
        {"Save_config", "Сохранить файл конфигурации"},
        {"Connect_device", "Удаленное конфигурирование"},
        {"Monitor", "Мониторинг"},
        {"Configuration", "Настройка конфигурации"},
        {"Load_config", "Записать конфигурацию в прибор"},
        {"Read_config", "Считать файл конфигурации"},
        {"Reset", "Перезагрузить"},
        {"Update", "Обновить прошивку"},
        {"Cloud", "Облачный сервис"},
    };
    return table;
}
