#pragma once
// Editing rules of the entry fields, as pure functions shared by the window and kmxcfg.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace kmx::config
{

// "'abc' is not a valid integer value": the conversion error of a numeric field.
std::string conversionErrorText(std::string_view text);

// An empty text gives 0; any other text must be a signed decimal integer (optional sign,
// digits, within 32 bits), else the conversion error.
Expected<std::int32_t> UserStrToInt(std::string_view text);

// The numeric limit rule, run after each key release in a numeric field.
struct LimitRuleResult {
    enum Outcome {
        Unchanged,       // the text stays as typed (leading zeros included)
        Replaced,        // the field now shows `text`
        ConversionError, // `error` is the message; the text stays as typed
    };
    Outcome outcome = Unchanged;
    std::string text;        // what the field shows afterwards
    bool swallowKey = false; // the key that was released is swallowed
    std::string error;
};
// Empty -> "0"; not a number -> conversion error; above limit (signed) -> the limit,
// key swallowed; otherwise unchanged.
LimitRuleResult EditKeyUp(std::string_view text, int limit);

// host:port as it goes into the image.
struct HostPort {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const HostPort&) const = default;
};
// Host: before the first ':' (empty without one). Port: the decimal number at the start
// of the rest (the whole text without a colon): leading blanks and one sign allowed,
// digits up to the first non-digit, none gives 0; kept modulo 65536.
HostPort splitAddress(std::string_view text);
// "%s:%d"
std::string joinAddress(const HostPort& address);

// The hint "Отсутствует разделитель ':'" under a connection address is visible exactly
// while the text holds no ':'.
bool addressHintVisible(std::string_view text);
inline constexpr std::string_view kAddressHint = "Отсутствует разделитель ':'";

// UserAPN / UserAPN2 are shown exactly while their operator list selects item 5.
inline bool apnVisible(int operatorIndex)
{
    return operatorIndex == 5;
}

// Length of a UTF-8 text in Windows-1251 characters (the unit of the fields' limits).
std::size_t textLength(std::string_view utf8);
// Whether the text fits a field of at most maxChars characters.
bool textFits(std::string_view utf8, int maxChars);
// Whether every character of the text has a Windows-1251 form (others would reach the
// image as '?').
bool codePageHolds(std::string_view utf8);

} // namespace kmx::config
