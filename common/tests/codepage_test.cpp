/*
 * Tests conversion between UTF-8 and Windows-1251, the '?' put in for characters or bytes that
 * have no counterpart, and fixed-size zero-terminated text fields read and written in 1251.
 */
#include <array>
#include <gtest/gtest.h>

#include "common/codepage.h"

using namespace kmx;

TEST(CodePage, RoundTripsCyrillicAndAscii)
{
    struct Case {
        std::string utf8;
        std::string cp1251;
    };
    const Case cases[] = {
        {"Запуск службы", "\xC7\xE0\xEF\xF3\xF1\xEA\x20\xF1\xEB\xF3\xE6\xE1\xFB"},
        {"ЁёЙй", "\xA8\xB8\xC9\xE9"},
        {"СOM 7", "\xD1OM 7"}, // Cyrillic С, Latin O and M
        {"plain ascii 123", "plain ascii 123"},
        {"№", "\xB9"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Each pair must convert both ways, so the two directions agree.
        EXPECT_EQ(utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
        EXPECT_EQ(cp1251ToUtf8(c.cp1251), c.utf8) << c.utf8;
    }
}

TEST(CodePage, UnmappableBecomesQuestionMark)
{
    EXPECT_EQ(utf8ToCp1251("a€b"), "a\x88"
                                   "b"); // the euro sign exists in 1251
    EXPECT_EQ(utf8ToCp1251("a中b"), "a?b");
    EXPECT_EQ(utf8ToCp1251("x\xC3"), "x?");        // cut UTF-8 sequence
    EXPECT_EQ(utf8ToCp1251("\xFF\xFEok"), "??ok"); // not UTF-8 at all
    EXPECT_EQ(cp1251ToUtf8("a\x98z"), "a?z");      // 0x98 is undefined in 1251
}

TEST(TextField, ReadStopsAtZeroOrFieldEnd)
{
    const std::array<std::uint8_t, 6> withZero{'a', 'b', 0, 'c', 0, 0};
    EXPECT_EQ(readTextField(withZero), "ab");
    const std::array<std::uint8_t, 3> full{0xC0, 0xC1, 0xC2}; // no zero: the field's end stops it
    EXPECT_EQ(readTextField(full), "АБВ");
    EXPECT_EQ(readTextField(ByteView{}), "");
}

TEST(TextField, WriteKeepsRoomForTheZeroAndPads)
{
    std::array<std::uint8_t, 6> field;
    field.fill(0xEE);
    // Ten letters go into six bytes: five 1251 bytes and the zero that always ends the field, so
    // the text is cut to its first five letters.
    writeTextField(field, "Привет мир");
    EXPECT_EQ(field, (std::array<std::uint8_t, 6>{0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0x00}));
    EXPECT_EQ(readTextField(field), "Приве");

    field.fill(0xEE);
    writeTextField(field, "ab");
    EXPECT_EQ(field, (std::array<std::uint8_t, 6>{'a', 'b', 0, 0, 0, 0}));

    // A one-byte field holds only the zero, so any text is dropped.
    std::array<std::uint8_t, 1> one{0xEE};
    writeTextField(one, "x");
    EXPECT_EQ(one[0], 0);
}

TEST(CodePage, AppendingKeepsWhatWasThereAlsoWhenIconvTakesOver)
{
    std::string out = "head:";
    appendUtf8As1251(out, "Ёж и ёж");
    EXPECT_EQ(out, "head:\xA8\xE6 \xE8 \xB8\xE6");
    // The second text mixes characters that 1251 has with one it lacks, which becomes '?'. What
    // out held before stays unchanged.
    appendUtf8As1251(out, "№ € 漢");
    EXPECT_EQ(out, "head:\xA8\xE6 \xE8 \xB8\xE6\xB9 \x88 ?");
}
