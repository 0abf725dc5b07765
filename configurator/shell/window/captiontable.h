#pragma once
// Which controls take their caption from which key of the language file's "Strings"
// section, and which drop-down lists are refilled from which list section.
#include <string_view>
#include <vector>

struct CaptionTarget {
    std::string_view control;
    std::string_view suffix; // appended to the text (" 1", " 2" ...)
};

struct CaptionEntry {
    std::string_view key;
    std::vector<CaptionTarget> targets;
};

struct ListEntry {
    std::string_view section;
    std::string_view prefix;
    std::vector<std::string_view> lists;
};

// In the order the keys are applied.
const std::vector<CaptionEntry>& stringsCaptions();
// "Input1", "Input2", "InputAction", "OpList", "LogicAction", in this order.
const std::vector<ListEntry>& languageLists();

// Hint keys of MImage0 .. MImage10 in section "Menu", with their Russian defaults.
struct MenuHint {
    std::string_view key;
    std::string_view fallback;
};
const std::vector<MenuHint>& menuHints();
