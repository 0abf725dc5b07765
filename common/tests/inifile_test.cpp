/*
 * Tests IniFile, which reads and writes sections of key-value pairs in a file at a fixed path. The
 * cases cover case-insensitive names, trimmed and unquoted values, strict decimal integers, where
 * writes land and in one rewrite, storage in a single-byte code page, replacement of control
 * characters, repeated sections, and refusal to read or write a file that exists but cannot be
 * used. The last test covers replaceFileContents from the atomic file helper.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/inifile.h"
#include "tempdir.h"

using namespace kmx;
using kmx::test::readFile;
using kmx::test::TempDir;
using kmx::test::writeFile;

TEST(IniFile, ReadingAMissingFileGivesDefaultsAndCreatesNothing)
{
    TempDir dir;
    IniFile ini(dir.file("none.ini"));
    EXPECT_EQ(ini.readString("Config", "displogin", "admin"), "admin");
    EXPECT_EQ(ini.readInteger("Config", "modemsport", 10300), 10300);
    EXPECT_TRUE(ini.sections().empty());
    EXPECT_FALSE(std::filesystem::exists(ini.path()));
}

TEST(IniFile, NamesIgnoreCaseAndValuesAreTrimmed)
{
    TempDir dir;
    // A ';' comment, spaces around name and value, a CR before the newline and double quotes
    // around a value are all dropped on reading.
    writeFile(dir.file("a.ini"), "; comment\n[Config]\n  ModemsPort = 10400 \r\nname=\"quoted\"\n");
    IniFile ini(dir.file("a.ini"));
    EXPECT_EQ(ini.readInteger("config", "MODEMSPORT", 0), 10400);
    EXPECT_EQ(ini.readString("CONFIG", "name"), "quoted");
    EXPECT_TRUE(ini.valueExists("Config", "modemsport"));
    EXPECT_FALSE(ini.valueExists("Config", "dispport"));
}

TEST(IniFile, IntegersAreDecimalAndAnythingElseIsTheDefault)
{
    TempDir dir;
    writeFile(dir.file("n.ini"),
              "[S]\na=42\nb=-7\nc=+5\nd=12abc\ne=\nf=0x10\ng=99999999999999999999999\n");
    IniFile ini(dir.file("n.ini"));
    const std::pair<const char*, long long> cases[] = {{"a", 42}, {"b", -7},      {"c", 5},
                                                       {"d", -1}, {"e", -1},      {"f", -1},
                                                       {"g", -1}, {"missing", -1}};
    for (auto [key, want] : cases)
        EXPECT_EQ(ini.readInteger("S", key, -1), want) << key;
}

TEST(IniFile, WritesReplaceInPlaceAppendKeysToTheirSectionAndSectionsAtTheEnd)
{
    TempDir dir;
    writeFile(dir.file("w.ini"), "[Config]\r\nmodemsport=1\r\n\r\n[Modem111]\r\nimei=111\r\n");
    IniFile ini(dir.file("w.ini"));
    // The key is replaced where it stands and keeps the spelling already in the file.
    ASSERT_TRUE(ini.writeInteger("CONFIG", "ModemsPort", 10300)); // original spelling kept
    // A new key goes after the last key of its section, ahead of the blank line.
    ASSERT_TRUE(ini.writeString("Config", "dispport", "10301"));
    // New sections are appended at the end in the order written, not sorted.
    ASSERT_TRUE(ini.writeString("Modem222", "imei", "222"));
    ASSERT_TRUE(ini.writeString("Modem000", "imei", "000"));
    EXPECT_EQ(readFile(ini.path()), "[Config]\r\nmodemsport=10300\r\ndispport=10301\r\n\r\n"
                                    "[Modem111]\r\nimei=111\r\n"
                                    "[Modem222]\r\nimei=222\r\n"
                                    "[Modem000]\r\nimei=000\r\n");
    EXPECT_EQ(ini.sections(),
              (std::vector<std::string>{"Config", "Modem111", "Modem222", "Modem000"}));
    // The lookup ignores case and the names come back as the file spells them.
    EXPECT_EQ(ini.keys("config"), (std::vector<std::string>{"modemsport", "dispport"}));
}

TEST(IniFile, SeveralValuesLandInOneRewriteInTheirOrder)
{
    TempDir dir;
    writeFile(dir.file("v.ini"), "[Config]\r\ndispport=1\r\n");
    IniFile ini(dir.file("v.ini"));
    // One rewrite updates dispport in place, appends modemsport after it and adds a new section
    // with both its keys; the LF inside a value becomes '?'.
    ASSERT_TRUE(ini.writeValues({{"Config", "modemsport", "10300"},
                                 {"config", "DISPPORT", "10301"},
                                 {"Modem1", "imei", "1"},
                                 {"Modem1", "name", "a\nb"}}));
    EXPECT_EQ(readFile(ini.path()), "[Config]\r\ndispport=10301\r\nmodemsport=10300\r\n"
                                    "[Modem1]\r\nimei=1\r\nname=a?b\r\n");
    IniFile missingFolder(dir.file("no/v.ini"));
    // When the folder is missing the batch fails and returns false.
    EXPECT_FALSE(missingFolder.writeValues({{"A", "x", "1"}}));
}

TEST(IniFile, FirstWriteCreatesTheFileAndCyrillicIsStoredAs1251)
{
    TempDir dir;
    IniFile ini(dir.file("new.ini"));
    // UTF-8 goes in, the single-byte form is stored, and reading gives UTF-8 again.
    ASSERT_TRUE(ini.writeString("Modem1", "name", "Котельная №2"));
    EXPECT_EQ(ini.readString("modem1", "name"), "Котельная №2");
    EXPECT_NE(readFile(ini.path()).find("\xCA\xEE\xF2\xE5\xEB\xFC\xED\xE0\xFF \xB9\x32"),
              std::string::npos);
}

TEST(IniFile, AValueCannotInjectLinesOrSectionsNorCarryControlCharacters)
{
    TempDir dir;
    IniFile ini(dir.file("i.ini"));
    // CR and LF in the value become '?', so "[Config]" stays inside the value and no section is
    // added.
    ASSERT_TRUE(ini.writeString("Modem1", "name", "x\r\n[Config]\r\ndisppass=1"));
    EXPECT_EQ(ini.sections(), std::vector<std::string>{"Modem1"});
    EXPECT_FALSE(ini.valueExists("Config", "disppass"));
    // ESC in the section name, tab in the key and ESC, BEL, DEL and NUL in the value each become
    // '?'; the length 10 keeps the NUL and the "z" after it.
    ASSERT_TRUE(ini.writeString("Modem\x1b"
                                "1",
                                "n\tm", std::string("\x1b]0;x\x07 \x7f\0z", 10)));
    EXPECT_EQ(readFile(ini.path()),
              "[Modem1]\r\nname=x??[Config]??disppass=1\r\n[Modem?1]\r\nn?m=?]0;x? ??z\r\n");
}

TEST(IniFile, RepeatedSectionNamesCountOnceAndTheFirstIsRead)
{
    TempDir dir;
    // [a] repeats [A] and [B] repeats [b]; the later copies are not listed and their keys, x=2 and
    // y=3, are never read.
    writeFile(dir.file("r.ini"), "[A]\nx=1\n[b]\n[a]\nx=2\ny=3\n[B]\n");
    IniFile ini(dir.file("r.ini"));
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(ini.readInteger("a", "x", 0), 1);
    EXPECT_FALSE(ini.valueExists("A", "y"));
}

// A file that is there but cannot be used must never pass for a missing one: read as
// missing, the next write would replace it with only the values written.
TEST(IniFile, AFileThatExistsButCannotBeReadIsAnErrorAndIsNeverWritten)
{
    TempDir dir;
    ::mkdir(dir.file("folder.ini").c_str(), 0700);
    // Zero bytes inside otherwise valid contents.
    writeFile(dir.file("binary.ini"), std::string("[A]\r\nx=1\r\n\0\0", 13));
    // This file is 20 bytes; the third constructor argument below is a size limit, so 16 rejects
    // it.
    writeFile(dir.file("big.ini"), "[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
    const struct {
        IniFile ini;
        const char* why;
    } cases[] = {
        {IniFile(dir.file("folder.ini")), "not a regular file"},
        {IniFile("/dev/zero"), "not a regular file"},
        {IniFile(dir.file("binary.ini")), "zero byte"},
        {IniFile(dir.file("big.ini"), 0644, 16), "larger than 16 bytes"},
    };
    for (const auto& c : cases) {
        IniFile ini = c.ini;
        // /dev/zero has no contents worth keeping, so no snapshot is taken of it.
        const std::string before = ini.path() == "/dev/zero" ? "" : readFile(ini.path());
        auto loaded = ini.load();
        ASSERT_FALSE(loaded.ok()) << ini.path();
        // The error text names both the path and the reason.
        EXPECT_NE(loaded.error().find(ini.path()), std::string::npos) << loaded.error();
        EXPECT_NE(loaded.error().find(c.why), std::string::npos) << loaded.error();
        EXPECT_EQ(ini.readString("A", "x", "default"), "default");
        // Each kind of write is refused, so a file that could not be read is never replaced by
        // only the new values.
        EXPECT_FALSE(ini.writeString("A", "x", "2")) << ini.path();
        EXPECT_FALSE(ini.writeValues({{"C", "z", "3"}}));
        EXPECT_FALSE(ini.eraseSection("A"));
        if (!before.empty())
            EXPECT_EQ(readFile(ini.path()), before);
    }
    // A limit equal to the file's 20 bytes accepts it.
    IniFile exact(dir.file("big.ini"), 0644, 20);
    EXPECT_TRUE(exact.load().ok()) << "a file of exactly the limit is read";
}

TEST(IniFile, EraseSectionAndDeleteKey)
{
    TempDir dir;
    writeFile(dir.file("e.ini"), "[A]\nx=1\ny=2\n[B]\nz=3\n");
    IniFile ini(dir.file("e.ini"));
    ASSERT_TRUE(ini.deleteKey("a", "X"));
    ASSERT_TRUE(ini.eraseSection("b"));
    // Names match ignoring case, and the rewrite ends every line with CR LF though the file had
    // only LF.
    EXPECT_EQ(readFile(ini.path()), "[A]\r\ny=2\r\n");
}

TEST(IniFile, AFailedWriteReportsFalseAndKeepsTheFile)
{
    // Root ignores permission bits, so the failure could not be produced.
    if (geteuid() == 0)
        GTEST_SKIP() << "root can write anywhere";
    TempDir dir;
    writeFile(dir.file("ro.ini"), "[A]\nx=1\n");
    ::chmod(dir.path().c_str(), 0555);
    IniFile ini(dir.file("ro.ini"));
    EXPECT_FALSE(ini.writeString("A", "x", "2"));
    ::chmod(dir.path().c_str(), 0755);
    // After the failed write the old value is still read.
    EXPECT_EQ(ini.readString("A", "x"), "1");
}

TEST(IniFile, AWriteIntoAMissingFolderReportsFalse)
{
    TempDir dir;
    IniFile ini(dir.file("no/such/folder.ini"));
    EXPECT_FALSE(ini.writeString("A", "x", "2"));
}

#include "common/atomicfile.h"

TEST(ReplaceFileContents, ReplacesWholeKeepsModeAndReportsFailure)
{
    TempDir dir;
    const std::string path = dir.file("f.bin");
    writeFile(path, "old contents");
    ::chmod(path.c_str(), 0600);
    const std::string fresh = "new";
    EXPECT_TRUE(replaceFileContents(path, asBytes(fresh)));
    EXPECT_EQ(readFile(path), "new");
    struct stat st {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file's 0600 permission bits survive the replacement.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_FALSE(replaceFileContents(dir.file("missing/f.bin"), asBytes(fresh)));
    // A folder in the way: the error is reported and nothing is left behind.
    ::mkdir(dir.file("adir").c_str(), 0755);
    // A folder stands at the target path, so the replacement fails.
    EXPECT_FALSE(replaceFileContents(dir.file("adir"), asBytes(fresh)));
    // Only f.bin and adir remain in the folder: no temporary file was left by the failed
    // replacement.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator{}),
              2);
}
