/*
 * Tests the language file in four groups: how ReadLangStr splits a two-language value, lookups
 * against a small file the fixture writes into a temporary folder, refusal of oversized or
 * non-regular files, and a check of the product's own file found through KMX_SOURCE_DIR. The
 * fixture writes through IniFile, so the bytes on disk are Windows-1251, the encoding LanguageFile
 * reads. Each TEST_F gets its own folder and file, so one test's edits are never seen by another.
 * The loaded-copy test depends on call order: it takes the copy first, then rewrites and deletes
 * the file.
 */
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "common/codepage.h"
#include "common/inifile.h"
#include "common/tests/tempdir.h"
#include "configurator/shell/lang/language_file.h"
#include "configurator/shell/lang/text_format.h"

using namespace kmx;

// Each case can be traced by hand. For "Открыть//\\Open" in English, the text after the separator
// is "Open"; its first character is dropped, which leaves "pen". In Russian, everything before the
// separator is kept.
TEST(ReadLangStr, SplitsByTheSeparator)
{
    struct Case {
        const char* value;
        const char* language;
        const char* expected;
    };
    const Case cases[] = {
        {"Открыть//\\ Open", "russian", "Открыть"},
        {"Открыть//\\ Open", "english", "Open"},
        // the character after the separator is dropped whatever it is
        {"Открыть//\\Open", "english", "pen"},
        {"Открыть//\\Open", "russian", "Открыть"},
        // a character is dropped whole, also when it is not ASCII
        {"Вход//\\Вход", "english", "ход"},
        {"Температура//\\°C", "english", "C"},
        {"Адрес", "russian", "Адрес"},
        {"Адрес", "english", "Адрес"},
        // two separators: Russian up to the first, English after the first one
        {"А//\\ B//\\ C", "russian", "А"},
        {"А//\\ B//\\ C", "english", "B//\\ C"},
        // only the exact text "english" selects English
        {"Открыть//\\ Open", "English", "Открыть"},
        {"Открыть//\\ Open", "", "Открыть"},
        // nothing (or only the dropped blank) after the separator
        {"Открыть//\\", "english", ""},
        {"Открыть//\\ ", "english", ""},
        {"//\\ Open", "russian", ""},
        {"", "english", ""},
        {"", "russian", ""},
    };
    // The value and language are streamed into the failure message because a table loop otherwise
    // points only at this one EXPECT.
    for (const auto& c : cases)
        EXPECT_EQ(ReadLangStr(c.value, c.language), c.expected) << c.value << " / " << c.language;
}

class LanguageFileTest : public ::testing::Test
{
protected:
    // The keys cover each lookup path: a message holding %d for formatText, a section later asked
    // for in other letter case, a diagnostic code, and list sections whose Count is valid, not a
    // number, negative or too large for an int.
    void SetUp() override
    {
        // Written through the ini class, so the file is Windows-1251 as the product's.
        IniFile ini(dir.file(kLanguageFileName));
        ini.writeString("Messages", "M7", "Конфигурация записана//\\ Configuration written");
        ini.writeString("Messages", "M16", "Неизвестная команда %d//\\ Unknown command %d");
        ini.writeString("Menu", "Monitor", "Мониторинг//\\ Monitoring");
        ini.writeString("Diagnostic", "Code5", "Конфигурация изменена//\\ Configuration changed");
        // Count is 3, but only Op0 and Op1 exist, so listItems must still return three items, the
        // last one empty.
        ini.writeString("OpList", "Count", "3");
        ini.writeString("OpList", "Op0", "Авто//\\ Auto");
        ini.writeString("OpList", "Op1", "Билайн//\\ Beeline");
        // Op2 missing: an empty item keeps the indexes in place
        ini.writeString("Input1", "Count", "many");
        ini.writeString("Input2", "Count", "-4");
        ini.writeString("LogicAction", "Count", "99999999999");
    }
    test::TempDir dir;
};

TEST_F(LanguageFileTest, FileIsWindows1251)
{
    // This checks the raw bytes rather than a lookup: the word converted to Windows-1251 must
    // appear, which would fail if the file had been written as UTF-8.
    const std::string raw = test::readFile(dir.file(kLanguageFileName));
    EXPECT_NE(raw.find(utf8ToCp1251("Мониторинг")), std::string::npos);
}

TEST_F(LanguageFileTest, MessagesInBothLanguagesWithDefaults)
{
    // pathInFolder joins the temporary folder with kLanguageFileName, so this reads the file SetUp
    // wrote; the language defaults to "russian".
    LanguageFile lang(LanguageFile::pathInFolder(dir.path()));
    EXPECT_EQ(lang.GetMessageA(7), "Конфигурация записана");
    // The fixture writes only M7 and M16, so 99 and 5 both fall back to "Message<n>" in either
    // language.
    EXPECT_EQ(lang.GetMessageA(99), "Message99");
    EXPECT_EQ(lang.GetMessageA(5), "Message5");
    lang.setLanguage("english");
    EXPECT_EQ(lang.GetMessageA(7), "Configuration written");
    EXPECT_EQ(lang.GetMessageA(99), "Message99");
    // The English half of M16 keeps its %d, so formatting it with 119 gives the whole sentence.
    EXPECT_EQ(formatText(lang.GetMessageA(16), {119LL}), "Unknown command 119");
}

TEST_F(LanguageFileTest, StringsDiagnosticsAndLists)
{
    LanguageFile lang(LanguageFile::pathInFolder(dir.path()), "english");
    EXPECT_EQ(lang.GetString("menu", "MONITOR"), "Monitoring"); // names ignore case
    EXPECT_EQ(lang.GetString("Menu", "Missing"), "");
    // The default also passes through ReadLangStr, so when the key is absent the two-language
    // default gives its English half, "Close".
    EXPECT_EQ(lang.GetString("Header", "Close", "Закрыть//\\ Close"), "Close");
    EXPECT_EQ(lang.diagnosticText(5), "Configuration changed");
    EXPECT_EQ(lang.diagnosticText(77), "Code77");
    // Count 3 yields three items, and the missing Op2 becomes "", so each item's index still
    // matches its key number.
    EXPECT_EQ(lang.listItems("OpList", "Op"), (std::vector<std::string>{"Auto", "Beeline", ""}));
    // "many" is not a number and "-4" is negative; both give a count of 0, and so no items.
    EXPECT_TRUE(lang.listItems("Input1", "In").empty());
    EXPECT_TRUE(lang.listItems("Input2", "In").empty());
    EXPECT_TRUE(lang.listItems("NoSuchList", "X").empty());
    EXPECT_EQ(lang.listCount("LogicAction"), 256); // a damaged count stays bounded
}

TEST_F(LanguageFileTest, ALoadedCopyAnswersFromOneReadAndThePlainOneReadsAnew)
{
    const LanguageFile plain(LanguageFile::pathInFolder(dir.path()), "english");
    // loaded() reads the file once, here. The write on the next line comes after that read, so
    // plain sees the new value while loaded keeps the old one.
    const LanguageFile loaded = plain.loaded();
    IniFile(dir.file(kLanguageFileName)).writeString("Menu", "Monitor", "Обзор//\\ Overview");
    EXPECT_EQ(plain.GetString("Menu", "Monitor"), "Overview");
    EXPECT_EQ(loaded.GetString("Menu", "Monitor"), "Monitoring");
    // Once the file is removed, plain reads a missing file and falls back to defaults, while
    // loaded still answers from its single read.
    ASSERT_EQ(std::remove(dir.file(kLanguageFileName).c_str()), 0);
    EXPECT_EQ(plain.GetMessageA(7), "Message7");
    EXPECT_EQ(plain.listCount("OpList"), 0);
    // Every lookup of the loaded copy answers as the file did, defaults included.
    EXPECT_EQ(loaded.GetMessageA(7), "Configuration written");
    EXPECT_EQ(loaded.GetMessageA(99), "Message99");
    EXPECT_EQ(loaded.diagnosticText(5), "Configuration changed");
    EXPECT_EQ(loaded.listItems("OpList", "Op"), (std::vector<std::string>{"Auto", "Beeline", ""}));
    EXPECT_EQ(loaded.listCount("LogicAction"), 256);
    // A copy loaded from a missing file answers with the defaults.
    EXPECT_EQ(plain.loaded().GetString("Header", "Close", "Закрыть//\\ Close"), "Close");
}

TEST(LanguageFile, MissingFileGivesDefaults)
{
    test::TempDir dir;
    // "nothing.lng" is never created, so every lookup below takes its default.
    LanguageFile lang(dir.file("nothing.lng"));
    EXPECT_EQ(lang.GetMessageA(4), "Message4");
    EXPECT_EQ(lang.GetString("Strings", "Str0"), "");
    // A default with no separator is returned whole, because ReadLangStr keeps the entire text
    // when no separator is present.
    EXPECT_EQ(lang.GetString("Header", "Caption", "Конфигуратор"), "Конфигуратор");
    EXPECT_EQ(lang.listCount("OpList"), 0);
    EXPECT_EQ(lang.diagnosticText(3), "Code3");
}

TEST(LanguageFile, AFileLargerThanTheLimitOrNotAFileIsRefusedAndReadsAsMissing)
{
    test::TempDir dir;
    const std::string head = "[Messages]\r\nM4=Время вышло//\\ Time out\r\n";
    std::string fits = head;
    // resize pads the text with ';' up to exactly kLanguageFileMaxBytes (4 << 20 = 4194304 bytes),
    // the largest size that is still read.
    fits.resize(kLanguageFileMaxBytes, ';');
    test::writeFile(dir.file("fits.lng"), fits);
    EXPECT_EQ(LanguageFile(dir.file("fits.lng"), "english").GetMessageA(4), "Time out");

    // One byte over the limit: the whole file is refused, and M4 reads as missing.
    test::writeFile(dir.file("big.lng"), fits + ";");
    EXPECT_EQ(LanguageFile(dir.file("big.lng"), "english").GetMessageA(4), "Message4");
    // A device in the file's place is not read at all (it would never end).
    LanguageFile zero("/dev/zero");
    EXPECT_EQ(zero.GetMessageA(4), "Message4");
    EXPECT_EQ(zero.listCount("OpList"), 0);
}

// The product's own language file: every key that the program reads is there, in both
// languages, and the formats carry the conversions their callers pass.
TEST(ProductLanguageFile, HoldsEverySectionInBothLanguages)
{
    // The test needs the source tree's path in KMX_SOURCE_DIR and stops at once when it is unset.
    const char* source = std::getenv("KMX_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string path = std::string(source) + "/configurator/shell/lang/lang_rq37.lng";
    LanguageFile ru(path, "russian");
    LanguageFile en(path, "english");
    // A plain IniFile returns the raw value, so the separator itself can be checked; LanguageFile
    // would return only one half.
    IniFile ini(path);

    // Each message listed must hold the separator and two halves that are non-empty and differ
    // from each other.
    const int messages[] = {0,  2,  3,  4,  5,  6,  7,  9,  10, 12, 13, 16, 18, 20, 22, 23, 24, 26,
                            27, 28, 29, 30, 31, 32, 33, 35, 36, 37, 38, 40, 41, 42, 43, 44, 45, 46,
                            47, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 65, 66, 67, 68, 69, 70};
    for (int n : messages) {
        const std::string raw = ini.readString("Messages", "M" + std::to_string(n));
        EXPECT_NE(raw.find(kLanguageSeparator), std::string::npos) << "M" << n;
        EXPECT_FALSE(ru.GetMessageA(n).empty()) << "M" << n;
        EXPECT_FALSE(en.GetMessageA(n).empty()) << "M" << n;
        EXPECT_NE(ru.GetMessageA(n), en.GetMessageA(n)) << "M" << n;
    }
    // A single integer argument must fill the format, as callers pass one for M16.
    EXPECT_EQ(formatText(en.GetMessageA(16), {119LL}),
              "Unknown answer from the device, command code 119");
    EXPECT_EQ(formatText(ru.GetMessageA(16), {119LL}),
              "Неизвестный ответ прибора, код команды 119");

    for (const char* key : {"Caption", "Lang", "Close", "Minimize"})
        EXPECT_FALSE(en.GetString("Header", key).empty()) << key;
    for (const char* key :
         {"New_config", "Open_config", "Save_config", "Connect_device", "Monitor", "Configuration",
          "Load_config", "Read_config", "Reset", "Update", "Cloud"})
        EXPECT_NE(ru.GetString("Menu", key), en.GetString("Menu", key)) << key;
    for (int i = 0; i < 24; ++i)
        EXPECT_FALSE(en.GetString("Monitoring", "Str" + std::to_string(i)).empty()) << i;
    EXPECT_EQ(formatText(en.GetString("Monitoring", "Str5"), {1LL}), "Input 1, voltage, V: ");
    EXPECT_EQ(en.GetString("Monitoring", "Str1"), "Device ID: "); // quoted: trailing blank kept
    EXPECT_EQ(ru.GetString("Monitoring", "Str10"), "Температура, °C: ");

    const int strings[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 17,
                           18, 19, 20, 21, 22, 28, 30, 31, 34, 36, 37, 38, 39, 40, 41, 43, 44,
                           45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59};
    for (int i : strings)
        EXPECT_FALSE(en.GetString("Strings", "Str" + std::to_string(i)).empty()) << i;

    struct List {
        const char* section;
        const char* prefix;
        std::size_t minimum;
    };
    // Each list section is given with its item prefix and the fewest items it must hold;
    // ProcessList and ProtocolList use the same prefix "Pr" in separate sections.
    const List lists[] = {{"Input1", "In", 3},      {"Input2", "In", 3},
                          {"InputAction", "IA", 1}, {"OpList", "Op", 6},
                          {"LogicAction", "La", 2}, {"SrcDestList", "Sr", 5},
                          {"ProcessList", "Pr", 1}, {"ProtocolList", "Pr", 1}};
    for (const auto& l : lists) {
        const auto ruItems = ru.listItems(l.section, l.prefix);
        const auto enItems = en.listItems(l.section, l.prefix);
        EXPECT_GE(ruItems.size(), l.minimum) << l.section;
        // This is an ASSERT rather than an EXPECT because the loop below indexes enItems by
        // ruItems' size.
        ASSERT_EQ(ruItems.size(), enItems.size()) << l.section;
        for (std::size_t i = 0; i < ruItems.size(); ++i)
            EXPECT_FALSE(enItems[i].empty()) << l.section << " " << i;
    }
    // at() rather than [] makes a list shorter than six items fail the test instead of reading
    // past its end.
    EXPECT_EQ(ru.listItems("OpList", "Op").at(5), "Другой");
    EXPECT_FALSE(en.diagnosticText(1).empty());
    EXPECT_NE(en.diagnosticText(1), "Code1");
}
