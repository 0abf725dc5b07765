/*
 * Checks the byte layout that Write_config and Write_config2 produce from a ParamSet, and that
 * Read_config, Read_config2 and ConfigImage bring the values back. Most tests build a block from
 * defaults or from chosen settings. They compare slices taken with at() against fixed bytes and
 * check the trailing checksum against referenceCrc, which recomputes it without the library's
 * table. Round-trip tests read into a second ParamSet that already holds other values, so any
 * field the reader skips shows up as a difference. kClock fixes the build timestamp, so blocks
 * built with it are reproducible byte for byte.
 */
#include <gtest/gtest.h>

#include "common/bytes.h"
#include "configurator/config/configimage.h"
#include "configurator/config/paramset.h"

using namespace kmx::config;
using kmx::putLe32;

namespace
{

// Fixes the build timestamp, so two blocks built from equal settings with this clock match in
// every byte.
const LocalClock kClock = [] { return 1520258829u; }; // 05.03.2018 14:07:09

// Copies n bytes starting at offset so that a field compares as a vector; offset plus n must stay
// within the block.
std::vector<std::uint8_t> at(const Block& b, std::size_t offset, std::size_t n)
{
    return {b.begin() + static_cast<std::ptrdiff_t>(offset),
            b.begin() + static_cast<std::ptrdiff_t>(offset + n)};
}

// A failed build is recorded but the block is still returned, so the caller's byte checks still
// run and report.
Block mainOf(const ParamSet& p)
{
    Block b{};
    EXPECT_TRUE(Write_config(p, b, kClock));
    return b;
}

// Like mainOf but for the second block, which Write_config2 builds without a clock.
Block modbusOf(const ParamSet& p)
{
    Block b{};
    EXPECT_TRUE(Write_config2(p, b));
    return b;
}

// CRC-16/MODBUS written out bit by bit, independent of the library's table.
std::uint16_t referenceCrc(const Block& b)
{
    // Start value 0xFFFF and reflected polynomial 0xA001 over bytes 0 to 509; the block keeps the
    // result in bytes 510 and 511, low byte first, which is how the tests read it back.
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < 510; ++i) {
        crc ^= b[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

} // namespace

TEST(MainBlock, DefaultsGiveTheDocumentedBytes)
{
    ParamSet p;
    Block b = mainOf(p);
    using V = std::vector<std::uint8_t>;
    EXPECT_EQ(at(b, 0, 4), (V{0xAD, 0x01, 0x01, 0x02}));
    EXPECT_EQ(b[13], 0);
    // Offset 206 holds the RS232 speed as a 32-bit little-endian number: the default choice 5
    // gives 0x0001C200, which is 115200.
    EXPECT_EQ(at(b, 206, 4), (V{0x00, 0xC2, 0x01, 0x00}));
    // The RS485 speed is stored the same way: the default choice 1 gives 0x2580, which is 9600.
    EXPECT_EQ(at(b, 212, 4), (V{0x80, 0x25, 0x00, 0x00}));
    // RESTARTTIME is kept in minutes: the default of 4 hours gives 240, which is 0xF0.
    EXPECT_EQ(at(b, 255, 2), (V{0xF0, 0x00}));
    // Direction entries take 4 bytes each from offset 309, one per default row, with sources 1, 2
    // and 3 and destination 4. The remaining 21 entries up to offset 404 are zero, 24 entries in
    // all.
    EXPECT_EQ(at(b, 309, 12), (V{1, 4, 0, 0, 2, 4, 0, 0, 3, 4, 0, 0}));
    EXPECT_EQ(at(b, 321, 84), V(84, 0));
    EXPECT_EQ(at(b, 9, 4), (V{0x79, 0x1F, 0x79, 0x1F})); // 8057 twice
    // The fixed clock value 1520258829 is 0x5A9D4F0D, stored low byte first.
    EXPECT_EQ(at(b, 5, 4), (V{0x0D, 0x4F, 0x9D, 0x5A}));
    EXPECT_EQ(b[510] | (b[511] << 8), referenceCrc(b));

    Block m = modbusOf(p);
    EXPECT_EQ(at(m, 0, 4), (V{0xAD, 0x01, 0x02, 0x02}));
    // Offset 388 of the second block holds MBTimeout, which defaults to 50.
    EXPECT_EQ(m[388], 50);
    EXPECT_EQ(m[510] | (m[511] << 8), referenceCrc(m));
}

TEST(MainBlock, FieldsAtTheirOffsets)
{
    ParamSet p;
    p.setFlag("SMSFromAll", true);
    p.setFlag("NTPEN", true);
    p.setChoice("SIMGROUP", 1);
    p.setText("CON_ADR2", "10.0.0.1:5000");
    p.setFlag("CON_EN2", true);
    p.setText("CON_TIME2", "300");
    p.setChoice("RS485STOP", 1);
    p.setChoice("RS485PAR", 2);
    p.setChoice("IN2TYPE", 2);
    p.setChoice("IN2State", 1);
    p.setText("IN2Level", "12000");
    p.setChoice("IN2ACT", 3);
    p.setText("UserAPN", std::string(45, 'x'));
    p.setText("SIMPIN", "00012");
    ASSERT_TRUE(p.set("UPSTR", "0,31,32,73").ok());
    Block b = mainOf(p);
    using V = std::vector<std::uint8_t>;
    // Byte 13 is 0 by default; some of the settings made above set bits in it, giving 0x91.
    EXPECT_EQ(b[13], 0x91);
    // For connection 2 the enable byte is 1 and CON_TIME2 300 is stored as 0x012C, low byte first.
    // The address text starts at offset 146 without its port, and port 5000 is stored at offset
    // 170 as 88 13.
    EXPECT_EQ(at(b, 140, 8), (V{1, 0, 0x2C, 0x01, 0, 0, '1', '0'}));
    EXPECT_EQ(at(b, 170, 2), (V{0x88, 0x13}));
    // The RS485 stop-bit and parity choices end up as bits of byte 210.
    EXPECT_EQ(b[210], 0x01 | 0x02 | 0x08);
    // For input 2, 0x12 holds IN2State 1 and IN2TYPE 2 in one byte. The level 12000 (0x2EE0)
    // follows twice, and IN2ACT 3 sits at offset 234.
    EXPECT_EQ(at(b, 228, 8), (V{0x12, 0xE0, 0x2E, 0xE0, 0x2E, 0, 3, 0}));
    EXPECT_EQ(at(b, 18 + 38, 3), (V{'x', 0, 0})); // cut to 39 characters and a zero
    // setText skips the checks that make set refuse "00012", so the writer cuts SIMPIN to four
    // characters and a zero.
    EXPECT_EQ(at(b, 98, 5), (V{'0', '0', '0', '1', 0}));
    // UPSTR is a bit set starting at offset 440, with item n at byte 440 + n / 8, bit n % 8. Items
    // 0 and 31 give 01 and 80 in bytes 440 and 443, 32 gives 01 in byte 444, and 73 gives 02 in
    // byte 449.
    EXPECT_EQ(at(b, 440, 16), (V{0x01, 0, 0, 0x80, 0x01, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0}));
}

TEST(Image, ModelRoundTripsThroughBothBlocks)
{
    ParamSet p;
    const char* values[][2] = {
        {"OPERATOR", "5"},
        {"UserAPN", "интернет"},
        {"SIMPIN", "1234"},
        {"SIMNUM1", "+79001112233"},
        {"OPERATOR2", "3"},
        {"SIMGROUP", "1"},
        {"ASS", "1"},
        {"SIMRETTIME", "15"},
        {"CHECKIP", "example.org:443"},
        {"CHECKTIME", "7"},
        {"NTPEN", "1"},
        {"NTPADR", "pool.ntp.org:123"},
        {"CON_EN1", "1"},
        {"CON_ADR1", "10.0.0.1:5000"},
        {"CON_TIME3", "65000"},
        {"CON_ADR2", "b:0"},
        {"CON_ADR3", "c:65535"},
        {"GetPass", "1"},
        {"PassW", "1111"},
        {"SMSPass", "2222"},
        {"CallFromAll", "1"},
        {"AutoUpdate", "1"},
        {"NumDev", "65535"},
        {"MNAME", "42"},
        {"RESTARTTIME", "168"},
        {"TestMesInterval", "250"},
        {"RS232EN", "0"},
        {"RS232BAUD", "0"},
        {"RS232STOP", "1"},
        {"RS232PAR", "1"},
        {"RS485BAUD", "4"},
        {"IN1TYPE", "1"},
        {"IN1State", "1"},
        {"IN1Level", "36000"},
        {"IN1ACT", "2"},
        {"MBEn", "1"},
        {"MBMode", "1"},
        {"MBTimeout", "250"},
        {"USENDTIME", "254"},
        {"UPFORMAT", "0"},
        {"UPSTR", "1,9,10,73"},
    };
    for (const auto& v : values)
        ASSERT_TRUE(p.set(v[0], v[1]).ok()) << v[0];
    p.directions()[1] = DirectionRow{5, 15, 200, 15};
    p.modbus().setRow(1, {"1", "100", "3", "2", "float", "8"});
    p.modbus().setRow(2, {"247", "65535", "4", "1", "unsigned", "2"});
    p.analyzer().setOperationItems({"---", "A", "B"});
    p.analyzer().selectOperation(3, 2);
    p.analyzer().setCell(3, 2, "255");

    ConfigImage image;
    // Fills both blocks of the image from p; a false result would mean a value failed to convert.
    ASSERT_TRUE(image.ReadConfigFromObjects(p, kClock));
    // back starts with values of its own, so equality shows that WriteConfigToObjects replaces
    // them rather than merging.
    ParamSet back;
    // The image keeps the analyzer operation as an index, so back needs the same item list to
    // rebuild the same text.
    back.analyzer().setOperationItems({"---", "A", "B"});
    back.set("NumDev", "17");
    back.modbus().setRow(9, {"1", "1", "1", "1", "signed", "1"});
    image.WriteConfigToObjects(back);
    // An analyzer row reads its empty parameter cells back as 0.
    p.analyzer().setCell(3, 3, "0");
    p.analyzer().setCell(3, 4, "0");
    // Compares the whole sets, then each parameter by name, so a failure names the field.
    EXPECT_EQ(back, p);
    for (const ParamInfo& info : allParameters())
        EXPECT_EQ(back.get(info.name), p.get(info.name)) << info.name;
}

TEST(Image, BuildsASecondApartDifferInTimestampAndCrcOnly)
{
    ParamSet p;
    Block a{}, b{};
    ASSERT_TRUE(Write_config(p, a, [] { return 1000u; }));
    ASSERT_TRUE(Write_config(p, b, [] { return 1001u; }));
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        // Only the timestamp at 5 to 8 and the checksum from 510 on may differ; 1000 and 1001
        // already differ in the low byte at offset 5.
        bool stampOrCrc = (i >= 5 && i <= 8) || i >= 510;
        if (!stampOrCrc)
            EXPECT_EQ(a[i], b[i]) << i;
    }
    EXPECT_NE(a[5], b[5]);
    EXPECT_NE(at(a, 510, 2), at(b, 510, 2));
}

TEST(Image, ConversionErrorAbortsTheBuild)
{
    struct Case {
        const char* where;
        std::function<void(ParamSet&)> spoil;
    };
    const Case cases[] = {
        {"SIMRETTIME", [](ParamSet& p) { p.setText("SIMRETTIME", "ten"); }},
        {"MBTimeout", [](ParamSet& p) { p.setText("MBTimeout", "5x"); }},
        {"ModGrid row 2, column 1",
         [](ParamSet& p) {
             p.modbus().setRow(2, {"1", "r", "3", "1", "signed", "1"});
         }},
        {"LOGICGRID row 4, column 3", [](ParamSet& p) { p.analyzer().setCell(4, 3, "?"); }},
    };
    for (const Case& c : cases) {
        ParamSet p;
        c.spoil(p);
        ConfigImage image;
        // Copy taken before the failing build: the image must be left exactly as it was, not half
        // filled.
        ConfigImage before = image;
        auto e = image.ReadConfigFromObjects(p, kClock);
        ASSERT_FALSE(e) << c.where;
        // The failing cell is named by the row and column indices as given to setRow and setCell,
        // so "r" at index 1 of row 2 is reported as column 1.
        EXPECT_EQ(e.error().parameter, c.where);
        EXPECT_NE(e.error().message.find("is not a valid integer value"), std::string::npos);
        EXPECT_EQ(image, before) << c.where;
    }
}

TEST(ModbusBlock, RowsArePackedAndComeBackWithGaps)
{
    ParamSet p;
    p.modbus().setRow(1, {"1", "10", "3", "1", "signed", "1"});
    p.modbus().setRow(3, {"2", "20", "4", "2", "float", "4"});
    Block m = modbusOf(p);
    using V = std::vector<std::uint8_t>;
    // Each Modbus row takes 6 bytes from offset 4: a packed code byte, the function, the slave,
    // the register low and high bytes, and a zero. Table row 2 is empty and skipped, so row 3
    // becomes the second entry, with its float type and period packed into 0x29.
    EXPECT_EQ(at(m, 4, 12), (V{0x00, 3, 1, 10, 0, 0, 0x29, 4, 2, 20, 0, 0}));
    // The third entry is all zero, because nothing follows the last filled row.
    EXPECT_EQ(at(m, 16, 6), V(6, 0));

    ParamSet back;
    // Reading fills rows 1, 2 and so on from the entries, so the former row 3 comes back as row 2.
    Read_config2(m, back);
    EXPECT_EQ(back.modbus().row(2), p.modbus().row(3));
    EXPECT_FALSE(back.modbus().inUse(3));

    // A row of slave address 0 between two filled rows leaves a gap; type code 3 reads
    // as signed; period code 3 as 8 s.
    m[4 + 6 + 2] = 0;
    m[4] = 0x3F;
    // Reading again replaces the whole table, so rows from the previous read do not remain.
    Read_config2(m, back);
    EXPECT_EQ(back.modbus().row(1), (ModbusTable::Row{"1", "10", "3", "4", "signed", "8"}));
    EXPECT_FALSE(back.modbus().inUse(2));
}

TEST(ModbusBlock, AnalyzerRowsStayInPlace)
{
    ParamSet p;
    p.analyzer().setRow(2, {"3", "x", "1", "256", "7"});
    Block m = modbusOf(p);
    using V = std::vector<std::uint8_t>;
    // Analyzer rows take 4 bytes each from offset 390 and keep their positions. Row 1 stays zero
    // and row 2 gives 3, 1, 0, 7: the operation text is not stored, and 256 does not fit the byte,
    // so it is written as 0.
    EXPECT_EQ(at(m, 390, 12), (V{0, 0, 0, 0, 3, 1, 0, 7, 0, 0, 0, 0}));
    ParamSet back;
    back.analyzer().setOperationItems({"-", "a", "b", "c"});
    Read_config2(m, back);
    // Column 0, which is 3, picks item 3 of the reader's operation list, "c", as the operation
    // text.
    EXPECT_EQ(back.analyzer().row(2), (AnalyzerTable::Row{"3", "c", "1", "0", "7"}));
}

TEST(MainBlock, DirectionRowsWithoutSourceAreDropped)
{
    ParamSet p;
    p.directions().clear();
    p.directions().addRow({1, 4, 0, 0});
    p.directions().addRow({0, 0, 0, 0});
    p.directions().addRow({2, 4, 0x21, 0});
    Block b = mainOf(p);
    using V = std::vector<std::uint8_t>;
    // The row with source 0 leaves no entry, and the later row moves up into its place with its
    // third byte 0x21 unchanged.
    EXPECT_EQ(at(b, 309, 12), (V{1, 4, 0, 0, 2, 4, 0x21, 0, 0, 0, 0, 0}));
    ParamSet back;
    Read_config(b, back);
    ASSERT_EQ(back.directions().count(), 2);
    // The third byte splits into 2 and 1, as 0x35 splits into process 3 and protocol 5 in the
    // directions test.
    EXPECT_EQ(back.directions()[1], (DirectionRow{2, 2, 4, 1}));
}

TEST(MainBlock, ApplyingForeignValues)
{
    ParamSet p;
    Block b = mainOf(p);
    // 1200 matches none of the speed choices, so reading keeps the choice already in back.
    putLe32(b.data() + 206, 1200); // no such speed: the selection stays
    b[255] = 125;                  // minutes: 2 hours
    b[256] = 0;
    // Offsets 18 to 57 hold UserAPN; with no zero byte the reader takes all 40 characters, one
    // more than the writer stores.
    std::fill(b.begin() + 18, b.begin() + 58, std::uint8_t{'a'}); // no zero byte
    b[445] = 0xFF;                                                // bits 40..47 of the data set
    ParamSet back;
    back.setChoice("RS232BAUD", 2);
    Read_config(b, back);
    EXPECT_EQ(back.choice("RS232BAUD"), 2);
    // 125 minutes are shown as whole hours, 125 / 60 giving 2.
    EXPECT_EQ(back.text("RESTARTTIME"), "2");
    EXPECT_EQ(back.text("UserAPN"), std::string(40, 'a'));
    EXPECT_EQ(back.get("UPSTR"), "40,41,42,43,44,45,46,47");
}
