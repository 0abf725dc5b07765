/*
 * Checks how a monitoring answer fills the 512-byte record buffer, and where each field of a
 * record lies once encoded and decoded. Checks the texts drawn from a record: the running time
 * split into calendar parts, and the Modbus grid values by entry type. Checks the monitoring
 * page's labels, built from the product's own English and Russian language file. The grid is
 * tested against a configuration block's polling setting and whether a configuration was
 * exchanged. Checks that the IMEI is taken back out of its label.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>

#include "configurator/config/modbuslayout.h"
#include "configurator/devicelink/monitoring_record.h"
#include "configurator/devicelink/monitoring_texts.h"
#include "configurator/devicelink/tests/monitoring_samples.h"
#include "configurator/shell/lang/language_file.h"

using namespace kmx;
using namespace kmx::monitoring;

namespace
{

// The captions come from the real language file under KMX_SOURCE_DIR, or under the current folder
// when the variable is unset.
MonitoringCaptions productLanguage(const char* language)
{
    const char* source = std::getenv("KMX_SOURCE_DIR");
    return readMonitoringCaptions(LanguageFile(
        std::string(source ? source : ".") + "/configurator/shell/lang/lang_rq37.lng", language));
}

// The frame is the status, a little-endian 16-bit count, then the bytes. The count is set apart
// from the bytes, so a test can announce more or fewer than it carries; 512, for instance, becomes
// 0x00, 0x02.
Bytes answer(std::uint8_t status, std::uint16_t count, Bytes record)
{
    Bytes p{status, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
    p.insert(p.end(), record.begin(), record.end());
    return p;
}

using samples::entry;

MonitoringRecord sampleRecord()
{
    return samples::record();
}

} // namespace

TEST(MonitoringRecord, AnswerFillsTheBufferAsFarAsItReaches)
{
    RecordBuffer buf;
    // Prefilling with 0xEE shows which bytes an answer touched.
    buf.fill(0xEE);
    EXPECT_FALSE(takeMonitoringAnswer(buf, answer(1, 3, {1, 2, 3}))); // refused: ignored
    EXPECT_FALSE(takeMonitoringAnswer(buf, Bytes{0, 3}));             // no count
    EXPECT_EQ(buf[0], 0xEE);

    // A count of 3 with four bytes carried copies three; buf[3] keeps 0xEE.
    ASSERT_TRUE(takeMonitoringAnswer(buf, answer(0, 3, {1, 2, 3, 4}))); // short answer
    EXPECT_EQ((std::array{buf[0], buf[1], buf[2], buf[3]}),
              (std::array<std::uint8_t, 4>{1, 2, 3, 0xEE}));

    // A count of 512 with two bytes carried writes two; buf[2] keeps the 3 from the answer before.
    ASSERT_TRUE(takeMonitoringAnswer(buf, answer(0, 512, {9, 9}))); // count beyond the frame
    EXPECT_EQ(buf[1], 9);
    EXPECT_EQ(buf[2], 3);

    // A count of 600 is cut to 512, and the last byte of the buffer is reached.
    ASSERT_TRUE(takeMonitoringAnswer(buf, answer(0, 600, Bytes(600, 5)))); // count above 512
    EXPECT_EQ(buf[511], 5);
}

TEST(MonitoringRecord, FieldsStandAtTheirOffsetsBothWays)
{
    const MonitoringRecord r = sampleRecord();
    const RecordBuffer b = encodeRecord(r);
    struct At {
        std::size_t offset;
        std::uint8_t byte;
    };
    // Worked values: device ID 4660 is 0x1234 little-endian at 0x00. Running time 90061 is
    // 0x015FCD at 0x50. 12000 mV is 0x2EE0 at 0x5E. 3300 is 0x0CE4 at 0x5C. The year 2026 is
    // 0x07EA at 0x1B. Entry types stand at 0x62, 0x67 and 0x6C, five bytes apart.
    const At expected[] = {{0x00, 0x34}, {0x01, 0x12}, {0x02, '8'},  {0x11, 0},    {0x12, 2},
                           {0x13, 0x2A}, {0x14, 15},   {0x16, 42},   {0x18, 7},    {0x19, 0x51},
                           {0x1A, 23},   {0x1B, 0xEA}, {0x1C, 0x07}, {0x1D, 3},    {0x21, 7},
                           {0x50, 0xCD}, {0x51, 0x5F}, {0x52, 0x01}, {0x54, 2},    {0x58, 3},
                           {0x59, 0xF6}, {0x5A, 17},   {0x5C, 0xE4}, {0x5E, 0xE0}, {0x5F, 0x2E},
                           {0x60, 2},    {0x62, 0x16}, {0x63, 0xFF}, {0x67, 0x18}, {0x6C, 0x0C}};
    for (const auto& a : expected)
        EXPECT_EQ(b[a.offset], a.byte) << std::hex << a.offset;
    // Decoding the encoded buffer gives back the whole record.
    EXPECT_EQ(decodeRecord(b), r);

    RecordBuffer noZero = b;
    // The IMEI field, bytes 2 to 17, is filled without a zero byte. The text is then cut at the
    // field's end, giving 16 characters.
    for (std::size_t i = 2; i < 18; ++i)
        noZero[i] = '1';
    EXPECT_EQ(imeiText(noZero), std::string(16, '1')); // ends within its field
    EXPECT_EQ(imeiText(b), "866104058312345");
}

TEST(MonitoringTexts, RunningTimeBreaksIntoCalendarParts)
{
    // Zero parts are left out but the seconds are always shown. 3456000 s is 40 days, which is
    // shown as one month and 9 days.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0sec"},
        {59, "59sec"},
        {60, "1min 0sec"},
        {3600, "1h 0sec"},
        {90061, "1d 1h 1min 1sec"},
        {3456000, "1m 9d 0sec"},
        {31536000, "1y 0sec"},
        {0xFFFFFFFF, "136y 1m 6d 6h 28min 15sec"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(runningTimeText(seconds), text) << seconds;
}

TEST(MonitoringTexts, GridValuesByKind)
{
    struct Case {
        ModbusEntry e;
        std::optional<std::string> text;
        bool current;
    };
    // As these cases show, bits 2-3 of the type choose signed, unsigned, float or hidden, and a
    // low field of 2 means 16 bits. Bit 0x10 marks the value as current.
    const Case cases[] = {
        {entry(0x16, 0xFFFF), "65535", true},            // unsigned 16-bit, current
        {entry(0x06, 0xFFFF), "65535", false},           // the same, not current
        {entry(0x02, 0xFFFF), "-1", false},              // signed 16-bit
        {entry(0x00, 0xFFFFFFFF), "-1", false},          // signed 32-bit
        {entry(0x01, 0x80000000), "-2147483648", false}, // bits 0-1 = 1: 32-bit
        {entry(0x14, 0xFFFFFFFF), "4294967295", true},   // unsigned 32-bit
        {entry(0x16, 0xFFFF0001), "1", true},            // 16-bit ignores bytes 3-4
        {entry(0x18, std::bit_cast<std::uint32_t>(1.5f)), "1.500000", true},
        {entry(0x08, std::bit_cast<std::uint32_t>(-0.25f)), "-0.250000", false},
        {entry(0x08, std::bit_cast<std::uint32_t>(123456.789f)), "123456.789000", false},
        {entry(0x08, std::bit_cast<std::uint32_t>(3e9f)), "3.00000000E+09", false},
        {entry(0x08, 0x7FC00000), "NAN", false},
        {entry(0x1C, 5), std::nullopt, true}, // kind 3: not shown
    };
    for (const auto& c : cases) {
        // Floats take six decimals and the given separator, large ones go to exponent form, and
        // NaN is shown as "NAN".
        EXPECT_EQ(entryValueText(c.e, '.'), c.text) << int(c.e.type);
        EXPECT_EQ(c.e.current(), c.current) << int(c.e.type);
    }
    EXPECT_EQ(floatText(1.5f, ','), "1,500000");
}

TEST(MonitoringTexts, PageShowsEveryLabelInOrder)
{
    const MonitoringCaptions en = productLanguage("english");
    config::Block modbus{};
    MonitoringContext context{"/dev/ttyACM0", &modbus, true, '.'};
    MonitoringRecord r = sampleRecord();
    // The sample gives version 2.0015.0042.07, temperature 0xF6 as -10, 12000 mV as 12.00 V, and
    // connections from bit 0 of 1, 2, 3 as ON, OFF, ON.
    const PageTexts page = refreshMonitoring(en, r, context);

    const std::vector<ControlText> expected = {
        {"LNumber", "Device ID: 4660"},
        {"LIMEIGSM", "IMEI: 866104058312345"},
        {"LVer", "Firmware version: 2.0015.0042.07"},
        {"LType", "Device type: NB-IoT KMX-232/485"},
        {"ComPortDeviceCaption", "/dev/ttyACM0: NB-IoT KMX-232/485"},
        {"IMEICLOUD", "866104058312345"},
        {"LGSMreg", "GSM registration: 1"},
        {"LGPRSreg", "GPRS registration: 5"},
        {"LCsq", "GSM signal level: 23"},
        {"Label42", "Connection 1: ON;  Connection 2: OFF;  Connection 3: ON"},
        {"WorkTime", "Running time: 1d 1h 1min 1sec"},
        {"LVext", "Supply voltage, V: 12.00"},
        {"LTemp", "Temperature, °C: -10"},
        {"LIN1", "Input 1, frequency, Hz: 17"},
        {"LIN2", "Input 2, voltage, V: 3.30"},
        {"LCURRENTOP", "Current operator: MegaFon"},
    };
    EXPECT_EQ(page.texts, expected);
    EXPECT_EQ(page.signalMeter, 23);
    EXPECT_EQ(page.netTime, "Network time: 2026/03/04,05:06:07");
    // The Modbus block here is all zeros.
    EXPECT_FALSE(page.grid); // polling off in the Modbus block

    const MonitoringCaptions ru = productLanguage("russian");
    r.inputModes = {3, 9};
    // Without LCURRENTOP, the Russian page has one text fewer and LIN2 is its last.
    r.operatorProfile = 6; // no entry: the label is left as it is
    r.signal = 99;
    const PageTexts russian = refreshMonitoring(ru, r, context);
    ASSERT_EQ(russian.texts.size(), expected.size() - 1);
    EXPECT_EQ(russian.texts.back().control, "LIN2");
    EXPECT_EQ(russian.texts[13].text, "Вход 1, счетчик импульсов: 17");
    EXPECT_EQ(russian.texts[14].text, "Вход 2, напряжение, В: 3.30");
    // A signal of 99 puts the meter at 31, where 23 passed through unchanged.
    EXPECT_EQ(russian.signalMeter, 31);
}

TEST(MonitoringTexts, GridOnlyWithPollingOnAndAConfigurationExchanged)
{
    const MonitoringCaptions lang = productLanguage("russian");
    config::Block modbus{};
    // The settings byte set to 1 turns polling on. The pointer is one row size past the first row,
    // so this row feeds g[1].
    modbus[config::kModbusSettingsAt] = 1;
    std::uint8_t* row = modbus.data() + config::kModbusRowsAt + config::kModbusRowSize;
    row[2] = 7;              // slave of row 2
    putLe16(row + 3, 40001); // its register
    const MonitoringRecord r = sampleRecord();

    // Polling on but no configuration exchanged: still no grid.
    EXPECT_FALSE(refreshMonitoring(lang, r, {"p", &modbus, false, '.'}).grid);
    const auto page = refreshMonitoring(lang, r, {"p", &modbus, true, ','});
    ASSERT_TRUE(page.grid);
    const GridRows& g = *page.grid;
    // Row 0 is entry 0, unsigned and current. Row 1 is the float with a comma. Row 2 is the
    // hidden, not-current entry. g[63] is a row with no entry, showing "0" and "--".
    EXPECT_EQ(g[0], (GridRow{"0", "0", "65535", "Ok"}));
    EXPECT_EQ(g[1], (GridRow{"7", "40001", "1,500000", "Ok"}));
    EXPECT_EQ(g[2], (GridRow{"0", "0", std::nullopt, "--"}));
    EXPECT_EQ(g[63], (GridRow{"0", "0", "0", "--"}));
}

TEST(MonitoringTexts, ImeiComesFromTheLabelAfterItsPrefix)
{
    // The "IMEI: " prefix is dropped. Text without it is returned whole.
    EXPECT_EQ(imeiFromLabel("IMEI: 866104058312345"), "866104058312345");
    EXPECT_EQ(imeiFromLabel("IMEI: "), "");
    EXPECT_EQ(imeiFromLabel("866104058312345"), "866104058312345");
}
