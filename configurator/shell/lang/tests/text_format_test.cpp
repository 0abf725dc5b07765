/*
 * Table test of formatText: each case gives a format, its arguments and the expected text,
 * covering flags, width, precision, the 64-bit extremes, missing arguments, unknown conversions
 * and the width bound.
 */
#include <gtest/gtest.h>

#include "configurator/shell/lang/text_format.h"

using namespace kmx;

TEST(FormatText, Conversions)
{
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        const char* expected;
    };
    // In the last case the width 99999999 is capped at 64, so the result is 63 blanks followed by
    // "1". "%u" of -1 shows the value wrapping to 64 bits.
    const Case cases[] = {
        {"Unknown command %d", {119LL}, "Unknown command 119"},
        {"%d%%", {50LL}, "50%"},
        {"0x%.2X", {10LL}, "0x0A"},
        {"0x%.4x", {0xBEEFLL}, "0xbeef"},
        {"%.4d.%.2d", {7LL, 3LL}, "0007.03"},
        {"%5d|%-5d|%05d", {-12LL, 3LL, -42LL}, "  -12|3    |-0042"},
        {"%s - %s - %s",
         {std::string("ON"), std::string("OFF"), std::string("ON")},
         "ON - OFF - ON"},
        {"%.2f V", {12.0}, "12.00 V"},
        {"%u", {-1LL}, "18446744073709551615"},
        {"%d", {-9223372036854775807LL - 1}, "-9223372036854775808"},
        // missing arguments read as 0 or empty; unknown conversions stay as written
        {"%d and %s.", {}, "0 and ."},
        {"%n %p %", {1LL}, "%n %p %"},
        {"100%", {}, "100%"},
        // widths are bounded, so a damaged file cannot ask for megabytes
        {"%99999999d", {1LL}, "                                                               1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatText(c.format, c.args), c.expected) << c.format;
}
