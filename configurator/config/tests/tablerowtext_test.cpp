/*
 * Tests setTableRow and tableLines, which read and write whole table rows as NAME[index]=cells
 * text with cells separated by ';'. setTableRow checks indices and cells against the values the
 * editors would accept, and refuses with an error that starts with the row name and changes
 * nothing. An empty value deletes a row.
 */
#include <gtest/gtest.h>

#include "configurator/config/tablerowtext.h"

using namespace kmx::config;

TEST(TableRowText, RowsTakeTheEditorsValuesOnly)
{
    ParamSet p;
    const ParamSet before = p;
    const char* refused[][2] = {
        {"ModGrid[0]", "1;1;3;1;signed;1"},
        {"ModGrid[1]", "255;1;3;1;signed;1"},
        {"ModGrid[1]", "1;1;5;1;signed;1"},
        {"ModGrid[1]", "1;1;3;3;signed;1"},
        {"ModGrid[1]", "1;1;3;1;double;1"},
        {"ModGrid[1]", "1;1;3;1;signed;3"},
        {"ModGrid[1]", "1;1;3;1;signed"},
        {"ModGrid[1]", ";1;3;1;signed;1"},
        {"WAY[5]", "1;0;4;0"},
        {"WAY[1]", "1;16;4;0"},
        {"WAY[4]", ""},
        {"LOGICGRID[11]", "1;;1;1;1"},
        {"LOGICGRID[1]", "1;;256;1;1"},
        {"LOGICGRID[1]", "x;;1;1;1"},
    };
    for (const auto& r : refused) {
        const auto e = setTableRow(p, r[0], r[1]);
        EXPECT_FALSE(e.ok()) << r[0] << "=" << r[1];
        EXPECT_EQ(e.error().rfind(r[0], 0), 0u) << e.error();
    }
    EXPECT_EQ(p, before);
    EXPECT_FALSE(isTableRowName("WAY[]"));
    EXPECT_FALSE(isTableRowName("GRID[1]"));
    EXPECT_TRUE(isTableRowName("LOGICGRID[10]"));
}

TEST(TableRowText, LinesAndEditsMeet)
{
    ParamSet p;
    p.analyzer().setOperationItems({"-", "Сумма"});
    ASSERT_TRUE(setTableRow(p, "ModGrid[2]", "07;100;3;2;float;8").ok());
    ASSERT_TRUE(setTableRow(p, "WAY[4]", "5;1;2;3").ok());
    ASSERT_TRUE(setTableRow(p, "WAY[1]", "").ok());
    // The operation text given is ignored and taken from the item chosen by column 0, here
    // "Сумма".
    ASSERT_TRUE(setTableRow(p, "LOGICGRID[3]", "1;ignored;1;;3").ok());
    ASSERT_TRUE(setTableRow(p, "LOGICGRID[4]", "0;;1;2;3").ok());
    const std::vector<std::string> expected = {
        "ModGrid[2]=07;100;3;2;float;8", "WAY[1]=2;0;4;0", "WAY[2]=3;0;4;0", "WAY[3]=5;1;2;3",
        "LOGICGRID[3]=1;Сумма;1;;3",
    };
    // Removing WAY[1] renumbers the rows, so the appended row 4 is listed as WAY[3]. LOGICGRID[4],
    // whose column 0 is 0, is not listed, and "07" keeps its leading zero.
    EXPECT_EQ(tableLines(p), expected);
    ASSERT_TRUE(setTableRow(p, "ModGrid[2]", "").ok());
    EXPECT_FALSE(p.modbus().inUse(2));
}
