/*
 * Tests the configuration file format: saving a ParamSet through a ConfigImage, opening it again,
 * the lenient decoder decodeConfigFile and the strict checker checkConfigFile. fileOf and section
 * build files by hand: a 16-byte header whose bytes 2 and 3 vary, then sections made of a type
 * byte, a little-endian 16-bit length and the data. A fixed LocalClock keeps the saved time and
 * the path labels reproducible.
 */
#include <gtest/gtest.h>

#include "common/tests/tempdir.h"
#include "common/tests/testbytes.h"
#include "configurator/config/configfile.h"
#include "configurator/config/paramset.h"

using namespace kmx::config;
using kmx::Bytes;
using kmx::test::concat;
using kmx::test::readBytes;
using kmx::test::TempDir;
using kmx::test::writeBytes;

namespace
{

const LocalClock kClock = [] { return 1520258829u; }; // 05.03.2018 14:07:09

Block filled(std::uint8_t v)
{
    Block b;
    b.fill(v);
    return b;
}

// A file header followed by the given sections.
Bytes fileOf(std::uint8_t byte2, std::uint8_t byte3, const Bytes& sections)
{
    // Bytes 4 to 15 are zero, and the first section starts at offset 16.
    Bytes b = {0x43, 0x56, byte2, byte3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), sections.begin(), sections.end());
    return b;
}

Bytes section(std::uint8_t type, std::uint16_t length, const Bytes& data)
{
    // The low byte of the length comes first, so 512 is written as 0x00, 0x02.
    Bytes b = {type, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

} // namespace

TEST(ConfigFile, SavedDefaultsHaveTheDocumentedLayout)
{
    TempDir dir;
    ParamSet p;
    ConfigImage image;
    const auto r = SaveConfigToFile(dir.file("d.fcg"), p, image, kClock);
    ASSERT_TRUE(r) << r.error().message;
    Bytes f = readBytes(dir.file("d.fcg"));
    // 16 + 2 × (3 + 512) = 1046.
    ASSERT_EQ(f.size(), 1046u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{0x43, 0x56, 0x0A, 0x01}));
    EXPECT_EQ(Bytes(f.begin() + 4, f.begin() + 16), Bytes(12, 0));
    // Type 1 with length 512 at offset 16. The block starts at 19, and its first bytes are checked
    // against image.main below.
    EXPECT_EQ(Bytes(f.begin() + 16, f.begin() + 23),
              (Bytes{0x01, 0x00, 0x02, 0xAD, 0x01, 0x01, 0x02}));
    // The Modbus section header sits at 19 + 512 = 531, and its block starts at 534.
    EXPECT_EQ(Bytes(f.begin() + 531, f.begin() + 538),
              (Bytes{0x02, 0x00, 0x02, 0xAD, 0x01, 0x02, 0x02}));
    // SaveConfigToFile fills the image as well as writing the file.
    EXPECT_TRUE(std::equal(image.main.begin(), image.main.end(), f.begin() + 19));
    EXPECT_TRUE(std::equal(image.modbus.begin(), image.modbus.end(), f.begin() + 534));
}

TEST(ConfigFile, SaveAndOpenGiveTheSameBlocksAndPath)
{
    TempDir dir;
    ParamSet p;
    for (const char* name : {"CON_ADR1", "CON_ADR2", "CON_ADR3", "NTPADR"})
        ASSERT_TRUE(
            p.set(name, "10.0.0.1:5000").ok()); // "address:port" would read back "address:0"
    p.modbus().setRow(1, {"3", "7", "3", "1", "unsigned", "2"});
    ConfigImage saved;
    ASSERT_TRUE(SaveConfigToFile(dir.file("a.fcg"), p, saved, kClock));

    ConfigImage loaded;
    ParamSet back;
    // The path starts as the default, so the test sees OpenFromFile replace it.
    ConfigPath path = SetConfigPath("default.fcg", loaded.main);
    const auto r = OpenFromFile(dir.file("a.fcg"), loaded, back, path);
    EXPECT_TRUE(r) << r.error().message;
    EXPECT_EQ(loaded, saved);
    // The reopened model equals the saved one, the Modbus row included.
    EXPECT_EQ(back, p);
    EXPECT_EQ(path.path, dir.file("a.fcg"));
    // A file path gets a text label with the clock time and labelMessage -1. The default path
    // instead gets kMsgDefaultConfig and an empty label.
    EXPECT_EQ(path.label, dir.file("a.fcg") + " (05.03.2018 14:07:09)");
    EXPECT_EQ(path.labelMessage, -1);
}

TEST(ConfigFile, DefaultPathShowsMessageZero)
{
    ConfigPath path = SetConfigPath("default.fcg", filled(0x55));
    EXPECT_EQ(path.path, "default.fcg");
    EXPECT_EQ(path.labelMessage, kMsgDefaultConfig);
    EXPECT_EQ(path.label, "");
    // Only the exact name "default.fcg" takes the message. "./default.fcg" is labelled with a
    // time, and an all-zero block gives the epoch.
    EXPECT_EQ(SetConfigPath("./default.fcg", Block{}).label, "./default.fcg (01.01.1970 00:00:00)");
}

TEST(ConfigFile, ReaderEdgeCases)
{
    const Bytes one(512, 0x11), two(512, 0x22);
    struct Case {
        const char* what;
        Bytes file;
        bool headerOk;
        std::uint8_t mainByte;   // expected content of the main block (first and last byte)
        std::uint8_t modbusByte; // expected content of the Modbus block
    };
    // Byte 2 may be 0x0A or 0xFA, and 0x0B refuses the file with nothing written. Byte 3 limits
    // how many sections are read: 0 reads the first, 1 reads two and 0xFF reads none. An unknown
    // type is skipped by its length, a short length field still fills 512 bytes, and sections
    // announced beyond the end are not an error.
    const Case cases[] = {
        {"written form", fileOf(0x0A, 1, concat({section(1, 512, one), section(2, 512, two)})),
         true, 0x11, 0x22},
        {"byte 2 0xFA", fileOf(0xFA, 1, concat({section(1, 512, one), section(2, 512, two)})), true,
         0x11, 0x22},
        {"byte 2 0x0B", fileOf(0x0B, 1, concat({section(1, 512, one), section(2, 512, two)})),
         false, 0xEE, 0xEE},
        {"byte 3 0: first section only",
         fileOf(0x0A, 0, concat({section(1, 512, one), section(2, 512, two)})), true, 0x11, 0xEE},
        {"byte 3 0xFF: no section",
         fileOf(0x0A, 0xFF, concat({section(1, 512, one), section(2, 512, two)})), true, 0xEE,
         0xEE},
        {"type 7 of length 10 first",
         fileOf(0x0A, 1, concat({section(7, 10, Bytes(10, 0x77)), section(2, 512, two)})), true,
         0xEE, 0x22},
        {"short length field still gives 512 bytes", fileOf(0x0A, 1, concat({section(2, 4, two)})),
         true, 0xEE, 0x22},
        {"sections announced beyond the end", fileOf(0x0A, 5, section(1, 512, one)), true, 0x11,
         0xEE},
        {"shorter than its header", Bytes{0x43, 0x56, 0x0A, 0x01, 0}, false, 0xEE, 0xEE},
        {"empty", Bytes{}, false, 0xEE, 0xEE},
    };
    for (const Case& c : cases) {
        // Both blocks start as 0xEE, so any block the decoder leaves alone stays visible.
        Block main = filled(0xEE), modbus = filled(0xEE);
        // The result reflects only the header check; problems in the sections do not fail it.
        EXPECT_EQ(decodeConfigFile(c.file, main, modbus).ok(), c.headerOk) << c.what;
        EXPECT_EQ(main, filled(c.mainByte)) << c.what;
        EXPECT_EQ(modbus, filled(c.modbusByte)) << c.what;
    }
}

TEST(ConfigFile, FileCutInsideASectionKeepsTheRestOfTheBlock)
{
    // Only 100 of the Modbus block's 512 bytes are present.
    Bytes file = fileOf(
        0x0A, 1, concat({section(1, 512, Bytes(512, 0x11)), section(2, 512, Bytes(100, 0x22))}));
    Block main = filled(0xEE), modbus = filled(0xEE);
    ASSERT_TRUE(decodeConfigFile(file, main, modbus));
    EXPECT_EQ(main, filled(0x11));
    EXPECT_EQ(modbus[99], 0x22);
    // The decoder copies into the existing block without clearing it, so the bytes after the cut
    // keep their earlier value.
    EXPECT_EQ(modbus[100], 0xEE);
    EXPECT_EQ(modbus[511], 0xEE);
}

TEST(ConfigFile, WrongHeaderReportsM47AndChangesNothing)
{
    TempDir dir;
    // Four bytes whose first byte is wrong.
    writeBytes(dir.file("bad.fcg"), Bytes{'X', 'V', 0x0A, 1});
    ParamSet p;
    p.set("NumDev", "9");
    const ParamSet before = p;
    ConfigImage image;
    image.main = filled(3);
    const ConfigImage imageBefore = image;
    ConfigPath path{"old.fcg", "old.fcg (x)", -1};
    const auto r = OpenFromFile(dir.file("bad.fcg"), image, p, path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, FileFault::WrongHeader);
    EXPECT_EQ(r.error().catalogue, kMsgWrongHeader);
    // A refused file leaves the model, the image and the path as they were.
    EXPECT_EQ(p, before);
    EXPECT_EQ(image, imageBefore);
    EXPECT_EQ(path.path, "old.fcg");
}

TEST(ConfigFile, NoSectionStillAppliesTheBlocksInMemory)
{
    TempDir dir;
    ParamSet source;
    source.set("NumDev", "77");
    ConfigImage image;
    ASSERT_TRUE(image.ReadConfigFromObjects(source, kClock));
    // Byte 3 is 0xFF and the file has no sections, so nothing is read from it.
    writeBytes(dir.file("none.fcg"), fileOf(0x0A, 0xFF, {}));
    ParamSet p;
    ConfigPath path;
    const auto r = OpenFromFile(dir.file("none.fcg"), image, p, path);
    EXPECT_TRUE(r) << r.error().message;
    // The model is still filled from the image already in memory, which ReadConfigFromObjects
    // built from source.
    EXPECT_EQ(p.text("NumDev"), "77");
    EXPECT_EQ(path.path, dir.file("none.fcg"));
}

TEST(ConfigFile, FailuresLeaveFilesAndModelAlone)
{
    TempDir dir;
    ParamSet p;
    ConfigImage image;
    ConfigPath path{"old.fcg", "", -1};
    const auto missing = OpenFromFile(dir.file("missing.fcg"), image, p, path);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error().code, FileFault::Io);
    EXPECT_FALSE(missing.error().message.empty());
    // A folder given as the file also fails with Io, and the path is kept.
    EXPECT_EQ(OpenFromFile(dir.path(), image, p, path).error().code, FileFault::Io); // a folder
    EXPECT_EQ(path.path, "old.fcg");

    const auto noFolder = SaveConfigToFile(dir.file("no/such/x.fcg"), p, image, kClock);
    EXPECT_FALSE(noFolder);
    EXPECT_EQ(noFolder.error().code, FileFault::Io);
    EXPECT_FALSE(noFolder.error().message.empty());

    kmx::test::writeFile(dir.file("keep.fcg"), "old contents");
    // setText stores without checking, so the bad CHECKTIME is found only when the image is built
    // and is reported as Build, naming the parameter.
    p.setText("CHECKTIME", "soon");
    const auto bad = SaveConfigToFile(dir.file("keep.fcg"), p, image, kClock);
    ASSERT_FALSE(bad);
    ASSERT_EQ(bad.error().code, FileFault::Build);
    EXPECT_EQ(bad.error().build.parameter, "CHECKTIME");
    // A failed build leaves an existing file untouched.
    EXPECT_EQ(kmx::test::readFile(dir.file("keep.fcg")), "old contents");
    const auto badNew = SaveConfigToFile(dir.file("new.fcg"), p, image, kClock);
    EXPECT_FALSE(badNew);
    // A new path ends up with no contents.
    EXPECT_TRUE(kmx::test::readFile(dir.file("new.fcg")).empty());
}

TEST(ConfigFile, CheckTakesOnlyAWholeConfigurationFile)
{
    TempDir dir;
    ParamSet p;
    ConfigImage image;
    ASSERT_TRUE(SaveConfigToFile(dir.file("d.fcg"), p, image, kClock));
    const Bytes good = readBytes(dir.file("d.fcg"));
    ASSERT_TRUE(checkConfigFile(good));

    auto changed = [&](std::size_t at, std::uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    struct Case {
        const char* what;
        Bytes file;
        const char* problem;
    };
    // A file of 1045 bytes is cut short, and 531 bytes hold no Modbus block. A CRC error names the
    // block and its offset. Changing byte 21, inside the main block, gives a wrong block header.
    const Case cases[] = {
        {"empty", {}, "wrong file header"},
        {"ten bytes", Bytes(good.begin(), good.begin() + 10), "wrong file header"},
        {"header only", Bytes(good.begin(), good.begin() + 16), "no main block"},
        {"cut in the Modbus block", Bytes(good.begin(), good.end() - 1), "cut short"},
        {"main block without its Modbus block", Bytes(good.begin(), good.begin() + 531),
         "no Modbus block"},
        {"a data byte changed", changed(100, good[100] ^ 1), "main block at offset 19: wrong CRC"},
        {"Modbus CRC changed", changed(1045, good[1045] ^ 1),
         "Modbus block at offset 534: wrong CRC"},
        {"block kind swapped", changed(21, 2), "wrong block header"},
        {"not CV", changed(0, 'X'), "wrong file header"},
    };
    for (const Case& c : cases) {
        const auto r = checkConfigFile(c.file);
        ASSERT_FALSE(r) << c.what;
        EXPECT_NE(r.error().find(c.problem), std::string::npos) << c.what << ": " << r.error();
    }
    // The sections in the other order, with a skipped section between: still whole.
    const Bytes swapped = fileOf(
        0x0A, 2,
        concat({section(2, 512, Bytes(good.begin() + 534, good.end())), section(7, 2, {1, 2}),
                section(1, 512, Bytes(good.begin() + 19, good.begin() + 531))}));
    EXPECT_TRUE(checkConfigFile(swapped));
}
