/*
 * Tests the editor's text rules with table-driven cases: integer conversion, the limit applied
 * when a key is released, splitting and joining host:port addresses, and text length counted in
 * Windows-1251 characters. Each case gives the input and every expected output, and failures print
 * the input.
 */
#include <gtest/gtest.h>

#include "configurator/config/editrules.h"

using namespace kmx::config;

TEST(UserStrToInt, EmptyIsZeroAndNonNumbersFail)
{
    // An empty text converts to 0, not to an error, and leading zeros and a '+' sign are accepted.
    EXPECT_EQ(*UserStrToInt(""), 0);
    EXPECT_EQ(*UserStrToInt("00012"), 12);
    EXPECT_EQ(*UserStrToInt("-7"), -7);
    EXPECT_EQ(*UserStrToInt("+2147483647"), 2147483647);
    EXPECT_EQ(*UserStrToInt("-2147483648"), -2147483647 - 1);
    // Values one past the int range fail, as do partial numbers.
    for (const char* bad : {"abc", "12a", "-", "1 2", "2147483648", "99999999999999999999"}) {
        auto r = UserStrToInt(bad);
        EXPECT_FALSE(r.ok()) << bad;
    }
    EXPECT_EQ(UserStrToInt("x1").error(), "'x1' is not a valid integer value");
}

TEST(EditKeyUp, LimitRule)
{
    struct Case {
        const char* text;
        int limit;
        LimitRuleResult::Outcome outcome;
        const char* shown;
        bool swallowed;
    };
    // An empty text becomes "0", and a text over the limit becomes the limit with the key
    // swallowed. There is no lower bound, so "-5" is left as it is.
    const Case cases[] = {
        {"", 9999, LimitRuleResult::Replaced, "0", false},
        {"70000", 65000, LimitRuleResult::Replaced, "65000", true},
        {"65000", 65000, LimitRuleResult::Unchanged, "65000", false},
        {"00012", 9999, LimitRuleResult::Unchanged, "00012", false},
        {"-5", 250, LimitRuleResult::Unchanged, "-5", false},
        {"12x", 250, LimitRuleResult::ConversionError, "12x", false},
    };
    for (const Case& c : cases) {
        LimitRuleResult r = EditKeyUp(c.text, c.limit);
        EXPECT_EQ(r.outcome, c.outcome) << c.text;
        EXPECT_EQ(r.text, c.shown) << c.text;
        EXPECT_EQ(r.swallowKey, c.swallowed) << c.text;
        EXPECT_EQ(r.error.empty(), c.outcome != LimitRuleResult::ConversionError) << c.text;
    }
}

TEST(AddressSplit, HostAndPortFollowTheRules)
{
    struct Case {
        const char* text;
        const char* host;
        int port;
        bool hint;
    };
    // The port is the leading digits after the first ':', after spaces and a '+'. It wraps at
    // 65536: 65537 gives 1 and -1 gives 65535. Without a ':' there is no host, and the hint shows.
    const Case cases[] = {
        {"10.0.0.1:5000", "10.0.0.1", 5000, false},
        {"address:port", "address", 0, false},
        {"5000", "", 5000, true},
        {"letters", "", 0, true},
        {"host:", "host", 0, false},
        {"h: 12ab", "h", 12, false},
        {"h:+80", "h", 80, false},
        {"h:65537", "h", 1, false},
        {"h:-1", "h", 65535, false},
        {"a:b:7", "a", 0, false},
    };
    for (const Case& c : cases) {
        HostPort hp = splitAddress(c.text);
        EXPECT_EQ(hp.host, c.host) << c.text;
        EXPECT_EQ(hp.port, c.port) << c.text;
        EXPECT_EQ(addressHintVisible(c.text), c.hint) << c.text;
    }
    // A port that does not parse is written back as 0.
    EXPECT_EQ(joinAddress(splitAddress("address:port")), "address:0");
    EXPECT_EQ(joinAddress({"10.0.0.1", 5000}), "10.0.0.1:5000");
}

TEST(TextLength, CountsWindows1251Characters)
{
    // Six Cyrillic letters take twelve bytes in UTF-8 but count as six.
    EXPECT_EQ(textLength("Билайн"), 6u);
    EXPECT_TRUE(textFits(std::string(39, 'a'), 39));
    EXPECT_FALSE(textFits(std::string(40, 'a'), 39));
    EXPECT_TRUE(apnVisible(5));
    EXPECT_FALSE(apnVisible(4));
}
