/*
 * Tests the modem table's slot bookkeeping: the free-slot cursor, per-tick expiry of keep-alive
 * and identify timeouts, IMEI lookup with duplicates, forward-target resolution, local port lookup
 * and log prefixes. Most tests mark a slot connected by giving it a nonzero handle, then identify
 * it through applyIdentify, as the helper does. Each Timer1Tick call stands for one second and
 * returns the connections to drop as handle and flag pairs. The file also checks which IMEIs
 * TServerKMX accepts as section names and how ImeiChangeLimit caps IMEI changes per connection.
 */
#include <gtest/gtest.h>

#include "server/sessions/modemtable.h"

using namespace kmx;

namespace
{

// Gives the slot its handle first, then applies an identify record with the given IMEI and K as
// the half period.
void identify(ModemTable& t, int slot, std::uint32_t handle, const std::string& imei,
              std::uint8_t k)
{
    t.slot(slot).handle = handle;
    IdentifyRecord r;
    r.imei = imei;
    r.halfPeriod = k;
    r.kind = 10;
    t.applyIdentify(slot, r);
}

} // namespace

TEST(ModemTable, FreeSlotSearchStartsAtTheCursorAndWraps)
{
    ModemTable t;
    EXPECT_EQ(t.takeFreeSlot(), 0);
    t.slot(0).handle = 1;
    // A nonzero handle marks slot 0 as taken, so the search returns 1 and leaves the cursor on it.
    EXPECT_EQ(t.takeFreeSlot(), 1);
    EXPECT_EQ(t.cursor(), 1);
    t.slot(0).handle = 0;
    // Slots 1 to 255 are taken. From cursor 200, the search runs through 255 and wraps to 0, the
    // only free slot.
    for (int i = 1; i < 256; ++i)
        t.slot(i).handle = static_cast<std::uint32_t>(i + 1);
    t.setCursor(200);
    EXPECT_EQ(t.takeFreeSlot(), 0) << "255 wraps to 0";
    t.slot(0).handle = 999;
    // When all 256 slots hold a handle, the result is -1.
    EXPECT_EQ(t.takeFreeSlot(), -1);
}

TEST(ModemTable, KeepAliveDropsAfterTwiceKAndSilentConnectionsAfterSixtySeconds)
{
    using E = ModemTable::Expired;
    ModemTable t;
    identify(t, 3, 33, "A", 1); // K = 1: dropped after 2 seconds
    identify(t, 4, 44, "B", 0); // K = 0: never
    t.slot(5).handle = 55;      // connected, never identified
    t.slot(5).countDown = ModemTable::kIdentifyTimeout;
    t.slot(6).handle = 66; // identifies half-way: its keep-alive replaces the 60 seconds
    t.slot(6).countDown = ModemTable::kIdentifyTimeout;
    EXPECT_TRUE(t.Timer1Tick().empty());
    // With K 1, the slot expires after two ticks. The true flag marks the keep-alive drop of an
    // identified slot.
    EXPECT_EQ(t.Timer1Tick(), (std::vector<E>{{33, true}}));
    // Ticks 3 to 59 expire nothing. At tick 30, slot 6 identifies with K 30, so its countdown
    // becomes 60 ticks and replaces what was left of the identify timeout.
    for (int i = 3; i < 60; ++i) {
        if (i == 30)
            identify(t, 6, 66, "C", 30);
        ASSERT_TRUE(t.Timer1Tick().empty()) << i;
    }
    EXPECT_EQ(t.Timer1Tick(), (std::vector<E>{{55, false}})) << "the 60th second";
    // Slot 6 may show up only as a keep-alive drop and never with the identify-timeout flag. Slot
    // 4, with K 0, never shows up at all.
    for (int i = 0; i < 100; ++i) {
        const auto expired = t.Timer1Tick();
        EXPECT_TRUE(expired.empty() || expired == (std::vector<E>{{66, true}})) << i;
    }
}

TEST(ModemTable, DataRestartsTheCountDown)
{
    ModemTable t;
    identify(t, 0, 1, "A", 30);
    // With K 30 the limit is 60 ticks. 59 quiet ticks, a restart, and 59 more stay quiet; the 60th
    // tick after the restart expires the slot.
    for (int i = 0; i < 59; ++i)
        ASSERT_TRUE(t.Timer1Tick().empty());
    t.restartCountDown(0);
    for (int i = 0; i < 59; ++i)
        ASSERT_TRUE(t.Timer1Tick().empty());
    EXPECT_EQ(t.Timer1Tick().size(), 1u);
}

TEST(ModemTable, FindsByImeiLowestFirstAndListsDuplicates)
{
    ModemTable t;
    identify(t, 7, 1, "X", 1);
    identify(t, 2, 2, "X", 1);
    identify(t, 4, 3, "Y", 1);
    EXPECT_EQ(t.FindSlotByImei("X"), 2);
    EXPECT_EQ(t.FindSlotByImei("x"), -1) << "case counts";
    // The duplicates of slot 7 are the other slots with its IMEI, without 7 itself.
    EXPECT_EQ(t.duplicatesOf(7), std::vector<int>{2});
    // Clearing a slot resets its type and forward target. The IMEI lookup then falls to the next
    // slot holding it.
    t.clearSlot(2);
    EXPECT_EQ(t.FindSlotByImei("X"), 7);
    EXPECT_EQ(t.slot(2).type, "unknown");
    EXPECT_EQ(t.slot(2).forwardSlot, -1);
}

TEST(ModemTable, ForwardingResolvesAgainAndSkipsThePacketThatResolves)
{
    ModemTable t;
    identify(t, 0, 10, "A", 1);
    t.setForwardTarget(0, "B"); // B is not connected yet
    EXPECT_EQ(t.slot(0).forwardSlot, -1);
    EXPECT_EQ(t.forwardSlotFor(0), -1);

    identify(t, 5, 50, "B", 1);
    // The call that first finds B returns -1. Only later calls forward to slot 5.
    EXPECT_EQ(t.forwardSlotFor(0), -1) << "the packet that resolves B is not passed on";
    EXPECT_EQ(t.forwardSlotFor(0), 5);
    EXPECT_EQ(t.forwardSlotFor(0), 5);

    // B leaves and another modem takes its slot: nothing goes to the newcomer.
    t.clearSlot(5);
    identify(t, 5, 51, "C", 1);
    // The slot number alone is not trusted: once C holds slot 5, nothing is forwarded until B is
    // found again.
    EXPECT_EQ(t.forwardSlotFor(0), -1);
    EXPECT_EQ(t.forwardSlotFor(0), -1);

    // B comes back in another slot.
    identify(t, 9, 90, "B", 1);
    EXPECT_EQ(t.forwardSlotFor(0), -1);
    EXPECT_EQ(t.forwardSlotFor(0), 9);

    // Empty "tomodem" passes nothing on, even with free or unidentified slots around.
    t.setForwardTarget(0, "");
    // An unidentified slot also has an empty IMEI. The empty target must still match nothing.
    t.slot(20).handle = 200;
    EXPECT_EQ(t.forwardSlotFor(0), -1);
    EXPECT_EQ(t.forwardSlotFor(0), -1);
}

TEST(ModemTable, FindsTheLowestSlotOfALocalPort)
{
    ModemTable t;
    t.slot(8).tcpPort = 30000;
    t.slot(3).tcpPort = 30000;
    // The lowest slot index wins, whatever order the ports were set in.
    EXPECT_EQ(t.findByTcpPort(30000), 3);
    EXPECT_EQ(t.findByTcpPort(30001), -1);
}

TEST(ModemTable, AnEmptyImeiHasNoDuplicates)
{
    ModemTable t;
    t.slot(1).handle = 11; // connected, not identified yet
    identify(t, 4, 44, "", 5);
    EXPECT_TRUE(t.duplicatesOf(4).empty());
    EXPECT_EQ(t.FindSlotByImei(""), -1) << "neither the free slots nor the unidentified one";
}

#include "server/service/tserverkmx.h"
#include "server/sessions/imeichangelimit.h"

TEST(ModemIdentity, OnlyAnImeiThatCanNameASectionIsTaken)
{
    // Empty strings, inner spaces, hyphens and a leading "[" are accepted. A "]", control
    // characters, and leading or trailing spaces are refused.
    const std::pair<std::string, bool> cases[] = {
        {"861111111111111", true}, {"", true},        {"IMEI-ab 12", true}, {"86]1", false},
        {"86\r\n[Config]", false}, {" 861", false},   {"861 ", false},      {"86\x1b[2J", false},
        {"86\t1", false},          {"86\x7f", false}, {"[86", true},
    };
    for (const auto& [imei, ok] : cases)
        EXPECT_EQ(TServerKMX::imeiNamesASection(imei), ok) << imei;
}

TEST(ModemIdentity, AConnectionChangesItsImeiAtMostThreeTimesAMinute)
{
    ImeiChangeLimit limit;
    EXPECT_TRUE(limit.allow("A", 100)) << "the first identification";
    EXPECT_TRUE(limit.allow("A", 100)) << "the same IMEI again";
    EXPECT_TRUE(limit.allow("B", 101));
    EXPECT_TRUE(limit.allow("C", 102));
    EXPECT_TRUE(limit.allow("D", 103));
    // A, then changes to B, C and D at 101, 102 and 103, make three changes within the minute, so
    // E at 104 is refused.
    EXPECT_FALSE(limit.allow("E", 104));
    EXPECT_FALSE(limit.allow("A", 160)) << "the change at 101 is still within the minute";
    EXPECT_TRUE(limit.allow("D", 150)) << "the IMEI it holds is always taken";
    // At 161 the change at 101 is 60 seconds old and leaves the window, so E is allowed. F at 161
    // is refused (102, 103, 161) and allowed at 162.
    EXPECT_TRUE(limit.allow("E", 161));
    EXPECT_FALSE(limit.allow("F", 161));
    EXPECT_TRUE(limit.allow("F", 162));
}

TEST(ModemTable, ASlotsLinesBeginWithItsAddressAndImeiFromAcceptToReset)
{
    ModemTable t;
    // Occupying a slot stores the handle, starts the identify timeout and sets the prefix from the
    // address alone.
    t.occupy(7, 42, "10.0.0.7");
    EXPECT_EQ(t.slot(7).logPrefix, "10.0.0.7 : ");
    EXPECT_EQ(t.slot(7).countDown, ModemTable::kIdentifyTimeout);
    IdentifyRecord r;
    r.imei = "861234567890123";
    t.applyIdentify(7, r);
    EXPECT_EQ(t.slot(7).logPrefix, "10.0.0.7 : 861234567890123");
    r.imei = "869999999999999"; // identifying again with another IMEI
    t.applyIdentify(7, r);
    EXPECT_EQ(t.slot(7).logPrefix, "10.0.0.7 : 869999999999999");
    // Clearing the slot empties the prefix and frees the handle, so the lookup by handle fails.
    t.clearSlot(7);
    EXPECT_EQ(t.slot(7).logPrefix, "");
    EXPECT_EQ(t.findByHandle(42), -1);
}
