#include <gtest/gtest.h>

#include "server/packet/identifyrecord.h"
#include "server/packet/modempacket.h"
#include "server/packet/modempacketreader.h"

using namespace kmx;

namespace
{

Bytes hexBytes(std::initializer_list<int> v)
{
    Bytes b;
    for (int x : v)
        b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

std::vector<Bytes> feedAll(ModemPacketReader& r, const std::vector<Bytes>& reads)
{
    std::vector<Bytes> out;
    for (const Bytes& chunk : reads)
        r.feed(chunk, [&](const ModemPacketReader::Packet& p) {
            out.emplace_back(p.raw.begin(), p.raw.end());
        });
    return out;
}

} // namespace

TEST(ModemPacket, EncodesWithXorOfHeaderAndPayload)
{
    // Worked by hand: 01 ^ 02 ^ 00 ^ 41 ^ 42 = 00; 02 ^ 01 ^ 00 ^ 17 = 14.
    EXPECT_EQ(ModemPacket::encode(PacketData, hexBytes({0x41, 0x42})),
              hexBytes({0x01, 0x02, 0x00, 0x41, 0x42, 0x00}));
    EXPECT_EQ(ModemPacket::encode(PacketSignal, hexBytes({0x17})),
              hexBytes({0x02, 0x01, 0x00, 0x17, 0x14}));
    EXPECT_EQ(ModemPacket::encode(PacketData, {}), hexBytes({0x01, 0x00, 0x00, 0x01}));
    Bytes big(1020, 0x5A);
    Bytes p = ModemPacket::encode(PacketData, big);
    ASSERT_EQ(p.size(), 1024u);
    EXPECT_EQ(p[1], 0xFC);
    EXPECT_EQ(p[2], 0x03);
    EXPECT_EQ(p[1023], 0x01 ^ 0xFC ^ 0x03); // 1020 equal bytes cancel out
    EXPECT_TRUE(ModemPacket::isValid(p));
    p[500] ^= 1;
    EXPECT_FALSE(ModemPacket::isValid(p));
    EXPECT_FALSE(ModemPacket::isValid(hexBytes({0x01, 0x05, 0x00, 0x04})));
}

TEST(IdentifyRecord, DecodesTheDocumentedLayout)
{
    Bytes payload(75, 0);
    payload[1] = 10;
    payload[2] = 0x39;
    payload[3] = 0x30; // serial 12345
    const std::string name = "Насос 1", imei = "861234567890123";
    std::string cpName = "\xCD\xE0\xF1\xEE\xF1 1"; // "Насос 1" in Windows-1251
    std::copy(cpName.begin(), cpName.end(), payload.begin() + 4);
    std::copy(imei.begin(), imei.end(), payload.begin() + 20);
    payload[36] = 17;
    payload[37] = 3;
    payload[38] = 7;
    payload[40] = 0;
    std::string n1(16, '9'); // full field, no terminating zero
    std::copy(n1.begin(), n1.end(), payload.begin() + 42);
    payload[74] = 30;
    const IdentifyRecord r = IdentifyRecord::decode(payload);
    EXPECT_EQ(r.typeText(), "KMX 232(485)");
    EXPECT_EQ(r.serial, 12345);
    EXPECT_EQ(r.name, name);
    EXPECT_EQ(r.imei, imei);
    EXPECT_EQ(r.signalQuality, 17);
    EXPECT_EQ(r.firmwareText(), "03.0007.0000");
    EXPECT_EQ(r.number1, n1);
    EXPECT_EQ(r.number2, "");
    EXPECT_EQ(r.halfPeriod, 30);
    EXPECT_EQ(r.encode(), payload);

    IdentifyRecord other = r;
    other.kind = 11;
    EXPECT_EQ(other.typeText(), "unknown");
}

TEST(IdentifyRecord, FieldsBeyondAShortPayloadAreZero)
{
    Bytes payload(30, 0);
    payload[1] = 10;
    payload[20] = '8';
    payload[21] = '6'; // IMEI cut off by the payload's end
    const IdentifyRecord r = IdentifyRecord::decode(payload);
    EXPECT_EQ(r.imei, "86");
    EXPECT_EQ(r.halfPeriod, 0);
    EXPECT_EQ(r.firmwareText(), "00.0000.0000");
    EXPECT_TRUE(IdentifyRecord::decode({}).imei.empty());
}

TEST(ModemPacketReader, HandlesEveryPacketOfOneReadAndPacketsCutAcrossReads)
{
    const Bytes a = ModemPacket::encode(PacketData, hexBytes({1, 2, 3}));
    const Bytes b = ModemPacket::encode(PacketSignal, hexBytes({9}));
    const Bytes c = ModemPacket::encode(PacketData, Bytes(1020, 7));
    Bytes all;
    for (const Bytes* p : {&a, &b, &c})
        all.insert(all.end(), p->begin(), p->end());

    // Every way of cutting the stream in two gives the same three packets.
    for (std::size_t cut = 0; cut <= all.size(); cut += 37) {
        ModemPacketReader r;
        auto got = feedAll(r, {Bytes(all.begin(), all.begin() + long(cut)),
                               Bytes(all.begin() + long(cut), all.end())});
        ASSERT_EQ(got.size(), 3u) << "cut at " << cut;
        EXPECT_EQ(got[0], a);
        EXPECT_EQ(got[1], b);
        EXPECT_EQ(got[2], c);
        EXPECT_EQ(r.buffered(), 0u);
    }
    // One byte at a time.
    ModemPacketReader r;
    std::vector<Bytes> bytewise;
    for (std::uint8_t x : all)
        bytewise.push_back({x});
    EXPECT_EQ(feedAll(r, bytewise).size(), 3u);
}

TEST(ModemPacketReader, ABadPacketIsDroppedAndAnImpossibleLengthDropsTheRestOfItsRead)
{
    const Bytes good = ModemPacket::encode(PacketData, hexBytes({0x10, 0x20}));
    Bytes badCheck = good;
    badCheck.back() ^= 0xFF;
    Bytes tooLong = hexBytes({0x01, 0xFD, 0x03}); // 1021
    tooLong.resize(1100, 0);

    struct Case {
        const char* what;
        std::vector<Bytes> reads;
        std::size_t packets;
        std::size_t dropped;
    };
    Bytes badThenGood = badCheck;
    badThenGood.insert(badThenGood.end(), good.begin(), good.end());
    const std::vector<Case> cases = {
        {"wrong check byte", {badCheck, good}, 1, 1},
        {"wrong check byte drops the rest of its read", {badThenGood, good}, 1, 1},
        {"length above 1020", {tooLong, good}, 1, 1},
        // The cut packet fails; its second read, parsed anew, is cut too and is given up
        // when the next read starts with a packet.
        {"cut packet completed by garbage",
         {Bytes(good.begin(), good.begin() + 4), hexBytes({0xEE, 0xEE}), good},
         1,
         2},
    };
    for (const auto& c : cases) {
        ModemPacketReader r;
        EXPECT_EQ(feedAll(r, c.reads).size(), c.packets) << c.what;
        EXPECT_EQ(r.droppedPackets(), c.dropped) << c.what;
        EXPECT_EQ(r.buffered(), 0u) << c.what;
    }
}

TEST(ModemPacketReader, StrayBytesInAReadOfTheirOwnCostNoPacketOfTheFollowingReads)
{
    std::vector<Bytes> packets;
    Bytes all;
    for (int i = 0; i < 12; ++i) {
        packets.push_back(ModemPacket::encode(PacketData, Bytes(20 + i, std::uint8_t(i))));
        all.insert(all.end(), packets.back().begin(), packets.back().end());
    }
    const Bytes signal = ModemPacket::encode(PacketSignal, hexBytes({18}));
    // A modem's "\r\n" before its packets: the length its header claims (0x010A) runs
    // into the packets of the next read, whether they come together or one by one.
    {
        ModemPacketReader r;
        EXPECT_EQ(feedAll(r, {hexBytes({0x0D, 0x0A}), all}), packets);
    }
    {
        ModemPacketReader r;
        std::vector<Bytes> reads = {hexBytes({0x0D, 0x0A})};
        reads.insert(reads.end(), packets.begin(), packets.end());
        EXPECT_EQ(feedAll(r, reads), packets);
    }
    {
        ModemPacketReader r; // small signal packets, each in a read of its own
        EXPECT_EQ(feedAll(r, {hexBytes({0x0D, 0x0A}), signal, signal, signal}).size(), 3u);
    }

    // Garbage of every length up to past one packet, in a read of its own, then a packet,
    // then one cut across two reads: both arrive. The garbage's header claims a short
    // length in one pattern and an impossible one in the other.
    const Bytes cut = ModemPacket::encode(PacketData, Bytes(300, 0x5A));
    for (const std::uint8_t third : {std::uint8_t(0x01), std::uint8_t(0x7F)}) {
        for (std::size_t n = 1; n <= ModemPacket::kMaxPacket + 10; ++n) {
            Bytes garbage(n);
            std::uint32_t x = 977 * n;
            for (auto& b : garbage) {
                x = x * 1103515245u + 12345u;
                b = static_cast<std::uint8_t>(x >> 24);
            }
            garbage[0] = 0x0D;
            if (n > 1)
                garbage[1] = 0x0A;
            if (n > 2)
                garbage[2] = third;
            // What the garbage itself frames as a valid packet by chance is delivered.
            ModemPacketReader alone;
            std::vector<Bytes> expected = feedAll(alone, {garbage});
            expected.push_back(signal);
            expected.push_back(cut);
            ModemPacketReader r;
            const auto got = feedAll(r, {garbage, signal, Bytes(cut.begin(), cut.begin() + 100),
                                         Bytes(cut.begin() + 100, cut.end())});
            ASSERT_EQ(got, expected) << n << " bytes of garbage, third byte " << int(third);
            EXPECT_EQ(r.buffered(), 0u);
        }
    }
}
