/*
 * Pure text rules behind the numeric and address fields. UserStrToInt is the one integer parser
 * and EditKeyUp applies it after each key; splitAddress and joinAddress convert host:port, and the
 * text checks measure in Windows-1251.
 */
#include "configurator/config/editrules.h"

#include <cstdio>

#include "common/codepage.h"

namespace kmx::config
{

std::string conversionErrorText(std::string_view text)
{
    return "'" + std::string(text) + "' is not a valid integer value";
}

Expected<std::int32_t> UserStrToInt(std::string_view text)
{
    // Empty is 0, not an error.
    if (text.empty())
        return 0;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    // A lone sign such as "-" is an error.
    if (i == text.size())
        return Expected<std::int32_t>::failure(conversionErrorText(text));
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return Expected<std::int32_t>::failure(conversionErrorText(text));
        value = value * 10 + (c - '0');
        // Stops once past 2^31, which keeps the int64 from overflowing on long input; 2147483648
        // itself is let through so that "-2147483648" converts.
        if (value > 2147483648LL)
            return Expected<std::int32_t>::failure(conversionErrorText(text));
    }
    if (negative)
        value = -value;
    // Only the positive case can still be out of range: "2147483648" fails here.
    if (value > 2147483647LL)
        return Expected<std::int32_t>::failure(conversionErrorText(text));
    return static_cast<std::int32_t>(value);
}

LimitRuleResult EditKeyUp(std::string_view text, int limit)
{
    LimitRuleResult r;
    if (text.empty()) {
        r.outcome = LimitRuleResult::Replaced;
        r.text = "0";
        return r;
    }
    auto value = UserStrToInt(text);
    r.text = std::string(text);
    if (!value) {
        r.outcome = LimitRuleResult::ConversionError;
        r.error = value.error();
        return r;
    }
    // The compare is signed: "-5" with limit 3 stays unchanged, "007" with limit 10 stays too, and
    // "12" with limit 10 becomes "10".
    if (*value > limit) {
        r.outcome = LimitRuleResult::Replaced;
        r.text = std::to_string(limit);
        r.swallowKey = true;
    }
    return r;
}

HostPort splitAddress(std::string_view text)
{
    HostPort r;
    std::string_view rest = text;
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
        r.host = std::string(text.substr(0, colon));
        rest = text.substr(colon + 1);
    }
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) {
        negative = rest[i] == '-';
        ++i;
    }
    std::uint32_t value = 0; // arithmetic modulo 2^32, then cut to 16 bits
    // Example: "host:70000" gives port 70000 mod 65536 = 4464, "host:-1" gives 65535, and
    // "host:8o" gives 8.
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(rest[i] - '0');
    if (negative)
        value = 0u - value;
    r.port = static_cast<std::uint16_t>(value);
    return r;
}

std::string joinAddress(const HostPort& address)
{
    return address.host + ":" + std::to_string(address.port);
}

bool addressHintVisible(std::string_view text)
{
    return text.find(':') == std::string_view::npos;
}

std::size_t textLength(std::string_view utf8)
{
    return utf8ToCp1251(utf8).size();
}

bool textFits(std::string_view utf8, int maxChars)
{
    return maxChars >= 0 && textLength(utf8) <= static_cast<std::size_t>(maxChars);
}

bool codePageHolds(std::string_view utf8)
{
    // A character with no Windows-1251 form changes in the round trip, so the comparison fails.
    return cp1251ToUtf8(utf8ToCp1251(utf8)) == utf8;
}

} // namespace kmx::config
