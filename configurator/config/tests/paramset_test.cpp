/*
 * Tests ParamSet's defaults, its text-based set and get, and the three row tables it holds:
 * Modbus, directions and analyzer. set is checked in both directions: refused values name the
 * parameter and leave the set unchanged, and accepted values come back in the form get shows. The
 * Modbus editor helpers move rows between the table and the MBSID, MBREG, MBDTYPE and MBTime
 * fields, so their calls are tested in order on one ParamSet.
 */
#include <gtest/gtest.h>

#include "configurator/config/modbuseditor.h"
#include "configurator/config/paramset.h"

using namespace kmx::config;

TEST(ParamSet, DefaultsMatchTheTable)
{
    ParamSet p;
    EXPECT_EQ(p.get("RS232BAUD"), "5");
    EXPECT_EQ(p.get("RS485BAUD"), "1");
    EXPECT_EQ(p.get("RS232EN"), "1");
    EXPECT_EQ(p.get("PassW"), "8057");
    EXPECT_EQ(p.get("SMSPass"), "8057");
    EXPECT_EQ(p.get("RESTARTTIME"), "4");
    EXPECT_EQ(p.get("TestMesInterval"), "30");
    EXPECT_EQ(p.get("IN1Level"), "5000");
    EXPECT_EQ(p.get("MBTimeout"), "50");
    EXPECT_EQ(p.get("UPFORMAT"), "2");
    EXPECT_EQ(p.get("SIMNUM1"), "+7");
    EXPECT_EQ(p.get("CON_ADR2"), "address:port");
    EXPECT_EQ(p.get("NTPADR"), "address:port");
    EXPECT_EQ(p.get("SIMPIN"), "");
    EXPECT_EQ(p.get("UPSTR"), "");
    ASSERT_EQ(p.directions().count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.directions()[i].source, i + 1);
        EXPECT_EQ(p.directions()[i].destination, 4);
    }
    // Every parameter's text must equal the default in its table entry, not just the sample values
    // above.
    for (const ParamInfo& info : allParameters())
        EXPECT_EQ(p.get(info.name), info.defaultValue) << info.name;
}

TEST(ParamSet, DataSetListHasItsSeventyFourItems)
{
    const ParamInfo* upstr = findParameter("UPSTR");
    ASSERT_NE(upstr, nullptr);
    // 74 items, indices 0 to 73, which is why UPSTR "74" is refused below.
    ASSERT_EQ(upstr->items.size(), 74u);
    const std::pair<std::size_t, std::string_view> items[] = {
        {0, "Контрольная сумма пакета (Modbus RTU)"},
        {1, "Кол-во информационных данных"},
        {2, "Номер модема"},
        {3, "Наименование модема"},
        {4, "Напряжение питания"},
        {5, "Температура процессора"},
        {6, "Уровень сигнала GSM"},
        {7, "Значение на входе 1"},
        {8, "Значение на входе 2"},
        {9, "Состояние выхода"},
        {10, "Значение регистра 1"},
        {41, "Значение регистра 32"},
        {73, "Значение регистра 64"},
    };
    for (const auto& [index, text] : items)
        EXPECT_EQ(upstr->items[index], text) << index;
}

TEST(ParamSet, LoadDefaultResetsEverything)
{
    ParamSet p;
    ParamSet fresh;
    ASSERT_TRUE(p.set("OPERATOR", "5").ok());
    ASSERT_TRUE(p.set("UPSTR", "0,73").ok());
    p.modbus().setCell(5, 0, "7");
    p.analyzer().setCell(2, 2, "9");
    p.directions().clear();
    p.setText("MBSID", "12");
    // Each change made above must count in ParamSet equality, or the reset could not be seen.
    EXPECT_NE(p, fresh);
    p.Load_default();
    EXPECT_EQ(p, fresh);
}

TEST(ParamSet, SetRefusesWhatTheEditorWouldNotTake)
{
    ParamSet p;
    const ParamSet before = p;
    const std::string longApn(40, 'a');
    const std::string longTimeout(251, '0'); // value 0, but the field takes 250 characters
    // The last three hold characters that Windows-1251 cannot store.
    const std::pair<std::string, std::string> refused[] = {
        {"NOPE", "1"},          {"GetPass", "2"},       {"RS232BAUD", "6"},
        {"SIMGROUP", "x"},      {"CON_TIME1", "70000"}, {"PassW", "12a"},
        {"PassW", "-1"},        {"SIMRETTIME", "ten"},  {"SIMPIN", "00012"},
        {"UserAPN", longApn},   {"SIMNUM1", "12-3"},    {"UPSTR", "74"},
        {"UPSTR", "1,,2"},      {"IN1TYPE", "16"},      {"CON_ADR1", "aaaaaaaaaaaaaaaaaaaaaaaa:1"},
        {"CHECKIP", "a\nb"},    {"UserAPN", "网络"},    {"CHECKIP", "a\xE2\x82:1"},
        {"NTPADR", "✓.ru:123"},
    };
    // MBTimeout is limited by length, not by value: 251 zeros are refused while 250 are taken
    // below.
    EXPECT_FALSE(p.set("MBTimeout", longTimeout).ok());
    for (const auto& r : refused) {
        const auto e = p.set(r.first, r.second);
        EXPECT_FALSE(e.ok()) << r.first << "=" << r.second;
        // Each error text includes the parameter name, and the set is compared whole afterwards to
        // show that nothing was partly applied.
        EXPECT_NE(e.error().find(r.first), std::string::npos) << e.error();
    }
    EXPECT_EQ(p, before);
}

TEST(ParamSet, SetTakesValuesAsTheEditorShowsThem)
{
    ParamSet p;
    const char* taken[][3] = {
        {"CON_TIME1", "", "0"},
        {"SIMPIN", "0012", "0012"},
        {"SIMRETTIME", "-5", "-5"},
        {"UPSTR", "9,0,73", "0,9,73"},
        {"UPSTR", "", ""},
        {"OPERATOR", "255", "255"},
        {"UserAPN", "internet.ru", "internet.ru"},
        {"MNAME", "Насос", ""}, // digits only: refused, stays empty
        {"SIMNUM2", "+79001234567", "+79001234567"},
    };
    for (const auto& t : taken) {
        // The result is not checked: for "Насос" the refusal is shown by MNAME keeping its
        // previous empty text.
        p.set(t[0], t[1]);
        EXPECT_EQ(p.get(t[0]), t[2]) << t[0];
    }
    EXPECT_TRUE(p.set("MBTimeout", std::string(250, '0')).ok());
}

TEST(ModbusEditor, AddChangeDeleteSelect)
{
    ParamSet p;
    p.setText("MBSID", "1");
    // Adding needs both MBSID and MBREG, and a refused add fills no row.
    EXPECT_EQ(addEditorRow(p).error(), kGiveIdAndRegister);
    EXPECT_FALSE(p.modbus().inUse(1));
    for (int reg = 1; reg <= 3; ++reg) {
        p.setText("MBREG", std::to_string(reg));
        p.setChoice("MBDTYPE", 2);
        EXPECT_TRUE(addEditorRow(p));
        // Each add empties MBREG but keeps MBSID, ready for the next register of the same device.
        EXPECT_EQ(p.text("MBREG"), "");
        EXPECT_EQ(p.text("MBSID"), "1");
    }
    // MBDTYPE choice 2 is stored as "float"; columns that were never set fill in as "1".
    EXPECT_EQ(p.modbus().row(1), (ModbusTable::Row{"1", "1", "1", "1", "float", "1"}));
    p.setText("MBREG", "02");
    // Deletion matches the register text exactly, so "02" does not find the row holding "2".
    EXPECT_EQ(deleteEditorRow(p).error(), kCellNotFound);
    p.setText("MBREG", "2");
    EXPECT_TRUE(deleteEditorRow(p));
    // Deleting row 2 moves row 3 up, leaving row 3 empty.
    EXPECT_EQ(p.modbus().cell(2, 1), "3");
    EXPECT_FALSE(p.modbus().inUse(3));

    p.setChoice("MBDTYPE", 0);
    p.setChoice("MBTime", 0);
    loadRowIntoEditor(p, 2);
    EXPECT_EQ(p.choice("MBDTYPE"), 2);
    EXPECT_EQ(p.text("MBREG"), "3");
    p.setChoice("MBTime", 3);
    changeRowFromEditor(p, 2);
    // MBTime choice 3 is stored as period "8".
    EXPECT_EQ(p.modbus().cell(2, 5), "8");
    changeRowFromEditor(p, 5); // an empty row is not changed
    EXPECT_FALSE(p.modbus().inUse(5));

    for (int r = 3; r <= kModbusRows; ++r)
        p.modbus().setCell(r, 0, "9");
    p.setText("MBREG", "4");
    EXPECT_EQ(addEditorRow(p).error(), kNoFreeCell);
}

TEST(Directions, TwentyFourRowsAtMost)
{
    ParamSet p;
    while (p.directions().count() < kDirectionRowsMax)
        EXPECT_TRUE(p.directions().addEmptyRow());
    // At kDirectionRowsMax rows, adding returns kNoResourceMessage; removing a row frees one slot
    // again.
    EXPECT_EQ(p.directions().addEmptyRow().error(), kNoResourceMessage);
    p.directions().removeRow(0);
    EXPECT_TRUE(p.directions().addEmptyRow());
    const DirectionRow& last = p.directions()[kDirectionRowsMax - 1];
    EXPECT_FALSE(last.detailsVisible());
    DirectionRow r = DirectionRow::fromEntry({7, 9, 0x35, 0});
    // The third entry byte 0x35 splits into process 3 and protocol 5, and entry() packs them back
    // unchanged.
    EXPECT_EQ(r.process, 3);
    EXPECT_EQ(r.protocol, 5);
    EXPECT_EQ(r.entry(), (std::array<std::uint8_t, 4>{7, 9, 0x35, 0}));
}

TEST(Analyzer, OperationChoiceAndRowMoves)
{
    AnalyzerTable t;
    t.setOperationItems({"---", "Сумма", "Разность"});
    t.selectOperation(1, 2);
    t.setCell(1, 2, "5");
    // selectOperation writes the index into column 0 and the item text into column 1.
    EXPECT_EQ(t.row(1), (AnalyzerTable::Row{"2", "Разность", "5", "", ""}));
    EXPECT_EQ(*t.operationSelection(1), 2);
    EXPECT_EQ(*t.operationSelection(2), 0);
    t.setCell(3, 0, "x");
    // A non-numeric column 0 makes the operation selection fail instead of picking an item.
    EXPECT_FALSE(t.operationSelection(3).ok());
    // Moving row 1 to 4 shifts rows 2 to 4 up by one, so "x" goes from row 3 to row 2.
    t.moveRow(1, 4);
    EXPECT_EQ(t.cell(4, 1), "Разность");
    EXPECT_EQ(t.cell(3, 0), "");
    EXPECT_EQ(t.cell(2, 0), "x");
    t.selectOperation(4, 0);
    // Selecting operation 0 clears the whole row.
    EXPECT_EQ(t.row(4), AnalyzerTable::Row{});
}
