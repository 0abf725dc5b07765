/*
 * Tests two groups of helpers: peerAddressText and isLoopbackAddressText on a table of IPv4,
 * IPv4-mapped IPv6 and plain IPv6 texts, and the local clock functions localSecondsNow and
 * localTimeOf under zones set through the TZ variable. Each clock test saves TZ, sets its own zone
 * and calls tzset, then puts the old value back, or removes TZ when none was set, and calls tzset
 * again so later tests see the process's own zone.
 */
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

#include "common/localclock.h"
#include "common/peeraddress.h"

using namespace kmx;

TEST(PeerAddress, IPv4ReachingADualStackListenerIsShownDotted)
{
    const struct {
        const char* in;
        const char* shown;
        bool loopback;
    } cases[] = {
        {"10.0.0.7", "10.0.0.7", false},
        {"::ffff:10.0.0.7", "10.0.0.7", false},
        {"::FFFF:127.0.0.1", "127.0.0.1", true},
        {"127.8.9.10", "127.8.9.10", true},
        {"::1", "::1", true},
        {"::ffff:", "::ffff:", false},
        {"::ffff:abcd", "::ffff:abcd", false},
        {"fe80::1", "fe80::1", false},
        {"", "", false},
        {"128.0.0.1", "128.0.0.1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(peerAddressText(c.in), c.shown) << c.in;
        EXPECT_EQ(isLoopbackAddressText(c.in), c.loopback) << c.in;
    }
}

TEST(LocalClock, CountsTheZonesOffsetAsIfLocalTimeWereUtc)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "XYZ-3", 1); // three hours east of UTC, no summer time
    ::tzset();
    const std::int64_t utc = std::time(nullptr);
    const std::int64_t local = localSecondsNow();
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    // The upper bound leaves two seconds for the clock to move between the two reads.
    EXPECT_GE(local - utc, 3 * 3600);
    EXPECT_LE(local - utc, 3 * 3600 + 2);
}

TEST(LocalClock, TheLocalTimeOfASecondFollowsASummerTimeSwitchToTheSecond)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    // 2024-03-31 01:00:00 UTC: 02:00 CET becomes 03:00 CEST.
    const std::time_t change = 1711846800;
    const struct {
        std::time_t at;
        int hour;
        long offset;
    } cases[] = {{change - 1, 1, 3600},
                 {change - 1, 1, 3600},
                 {change, 3, 7200},
                 {change + 1, 3, 7200},
                 {change - 1, 1, 3600}};
    for (const auto& c : cases) {
        const std::tm tm = localTimeOf(c.at);
        EXPECT_EQ(tm.tm_hour, c.hour) << c.at;
        EXPECT_EQ(tm.tm_gmtoff, c.offset) << c.at;
    }
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}
