// The settings pages: entry rules, the Modbus table editor, the direction rows and the
// analyzer table, driven through their controls.
#include "windowfixture.h"

#include "analyzertab.h"
#include "directionstab.h"
#include "elidedcombo.h"
#include "limitedit.h"
#include "localprocessortab.h"
#include "messagepanel.h"
#include "modbustab.h"
#include "settingspage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

namespace kmx::test
{
namespace
{

// Shows the window once per test and keeps the Modbus, directions and analyzer tabs, whose
// handlers the tests call directly as well as through their controls.
class EditorTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        showWindow();
        modbus = form->settingsPage->modbusTab;
        directions = form->settingsPage->directionsTab;
        analyzer = form->settingsPage->analyzerTab;
    }
    // Types text into a field the way a user does (clearing it first).
    void type(const char* field, const QString& text)
    {
        auto* edit = child<LimitEdit>(field);
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // Takes a 1-based row (row 1 is grid row 0) and returns an empty string for a cell with no
    // item, so never-filled and emptied cells compare alike.
    QString cell(QTableWidget* grid, int row, int column) const
    {
        const QTableWidgetItem* item = grid->item(row - 1, column);
        return item ? item->text() : QString();
    }
    // Fills the row editor and presses Add; dtype is the MBDTYPE index, 0 unless given.
    void addModbusRow(const QString& sid, const QString& reg, int dtype = 0)
    {
        child<LimitEdit>("MBSID")->setText(sid);
        child<LimitEdit>("MBREG")->setText(reg);
        child<QComboBox>("MBDTYPE")->setCurrentIndex(dtype);
        modbus->MBADDClick();
    }

    ModbusTab* modbus = nullptr;
    DirectionsTab* directions = nullptr;
    AnalyzerTab* analyzer = nullptr;
};

TEST_F(EditorTest, NumericLimitRuleOnKeyRelease)
{
    struct Case {
        const char* field;
        QString typed;
        QString shown;
    };
    // Each value is typed key by key. Values above a field's limit are replaced by the limit, so
    // 70000 becomes 65000 and 500 becomes 168, while a value at the limit stays. For SIMPIN the
    // fifth key is refused instead, so "00012" stops at "0001".
    const Case cases[] = {
        {"CON_TIME1", "70000", "65000"}, {"CON_TIME2", "65000", "65000"},
        {"SIMPIN", "00012", "0001"},     {"RESTARTTIME", "500", "168"},
        {"MBSID", "255", "254"},         {"IN1Level", "36001", "36000"},
        {"NumDev", "65535", "65535"},    {"USENDTIME", "300", "254"},
    };
    for (const Case& c : cases) {
        type(c.field, c.typed);
        EXPECT_EQ(child<LimitEdit>(c.field)->text(), c.shown) << c.field;
    }
    // Clearing a field makes it "0" at once.
    auto* time = child<LimitEdit>("CON_TIME1");
    // Select all plus Backspace empties the field, and the rule writes "0" back at once instead of
    // leaving it empty.
    time->setFocus();
    time->selectAll();
    QTest::keyClick(time, Qt::Key_Backspace);
    EXPECT_EQ(time->text(), "0");
    // None of these values is a conversion error.
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(EditorTest, PinFieldsAreDigitTextsThatReachTheImageAsTyped)
{
    for (const char* name : {"SIMPIN", "SIMPIN2"}) {
        auto* pin = child<LimitEdit>(name);
        type(name, "0000");
        // Emptied with the keyboard, it stays empty; what is typed next is the PIN.
        pin->selectAll();
        QTest::keyClick(pin, Qt::Key_Backspace);
        EXPECT_EQ(pin->text(), "") << name;
        QTest::keyClicks(pin, "1234");
        EXPECT_EQ(pin->text(), "1234") << name;
        // A fifth digit does not fit the image field: refused as it is typed; letters too.
        QTest::keyClicks(pin, "5x");
        EXPECT_EQ(pin->text(), "1234") << name;
        // Letters are dropped as they are typed, so "0x0a12" leaves the digits 0, 0, 1, 2.
        type(name, "0x0a12");
        EXPECT_EQ(pin->text(), "0012") << name;
    }
    // The second PIN is left empty so the image check below covers both a typed PIN and an empty
    // one.
    type("SIMPIN2", "");
    // ReadConfigFromObjects copies the controls into the image. The first PIN occupies five bytes
    // from offset 98: four digits and a zero. The second occupies the next five, from 103.
    ASSERT_TRUE(form->ReadConfigFromObjects());
    const auto& main = form->image().main;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&main[98]), 5), std::string("0012\0", 5));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&main[103]), 5), std::string(5, '\0'));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(EditorTest, FocusAloneNeverChangesAValue)
{
    // Empty optional fields: the second PIN and the Modbus row editor's slave address.
    for (const char* name : {"SIMPIN2", "MBSID", "MBREG"}) {
        // Each field starts empty, and the keys below move focus in and out or press keys that
        // change nothing, so the text must stay empty.
        auto* edit = child<LimitEdit>(name);
        edit->clear();
        edit->setFocus();
        // The release of the Tab that brought the focus here, then Tab and Shift+Tab on.
        QTest::keyRelease(edit, Qt::Key_Tab);
        QTest::keyClick(edit, Qt::Key_Tab);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Left);
        QTest::keyClick(edit, Qt::Key_Backspace); // nothing to delete
        EXPECT_EQ(edit->text(), "") << name;
    }
    // An untouched empty second PIN still reaches the image as five zero bytes.
    ASSERT_TRUE(form->ReadConfigFromObjects());
    const auto& main = form->image().main;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&main[103]), 5), std::string(5, '\0'));
    // Deleting a digit still runs the numeric rule.
    type("CON_TIME1", "7");
    QTest::keyClick(child<LimitEdit>("CON_TIME1"), Qt::Key_Backspace);
    EXPECT_EQ(child<LimitEdit>("CON_TIME1")->text(), "0");
}

TEST_F(EditorTest, DigitsOnlyFieldsDropLettersAndOtherFieldsReportConversionErrors)
{
    // PassW and SIMNUM1 are digits only: "12a3" keeps "123", and "+7x9" keeps "79" because '+' is
    // refused as well.
    type("PassW", "12a3");
    EXPECT_EQ(child<LimitEdit>("PassW")->text(), "123");
    type("SIMNUM1", "+7x9");
    EXPECT_EQ(child<LimitEdit>("SIMNUM1")->text(), "79");
    // Digits of other scripts (Arabic-Indic, full-width) would not convert.
    type("SMSPass", "1");
    // Each digit is sent as a raw key event carrying only its text. QChar counts U+0663 and U+FF13
    // as digits, yet the field refuses both and keeps "1".
    for (const char16_t digit : {u'\u0663', u'\uFF13'}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(digit)));
        QCoreApplication::sendEvent(child<LimitEdit>("SMSPass"), &press);
    }
    EXPECT_EQ(child<LimitEdit>("SMSPass")->text(), "1");
    EXPECT_TRUE(errors.isEmpty());
    // SIMRETTIME is not digits only, so the letter stays and the numeric rule reports a conversion
    // error instead of changing the text.
    type("SIMRETTIME", "1x");
    EXPECT_EQ(child<LimitEdit>("SIMRETTIME")->text(), "1x");
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.back().contains("'1x' is not a valid integer value"))
        << errors.back().toStdString();
}

TEST_F(EditorTest, TypingLimitStopsTypingButNeverCutsWhatTheProgramShows)
{
    // The string is longer than both typing limits. It shows that setText bypasses the limit while
    // typed keys do not.
    const QString longest = "srv01.velmora-kmx.ru.eu:65535"; // 23-character host, 5 digits
    for (const char* name : {"CON_ADR1", "NTPADR"}) {
        auto* edit = child<LimitEdit>(name);
        // Typing limits are 23 for NTPADR and 25 for CON_ADR1; four extra keys show that the
        // surplus is dropped.
        const int limit = QString(name) == "NTPADR" ? 23 : 25;
        type(name, QString(limit + 4, 'a'));
        EXPECT_EQ(edit->text(), QString(limit, 'a')) << name;

        edit->setText(longest);
        EXPECT_EQ(edit->text(), longest) << name;
        edit->setFocus();
        edit->end(false);
        QTest::keyClicks(edit, "9");
        EXPECT_EQ(edit->text(), longest) << name;
        // Deleting is free; typing does not grow the text again beyond the limit.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, "5");
        EXPECT_EQ(edit->text(), longest.chopped(1)) << name;

        // The field shows the longest value whole.
        QStyleOptionFrame option;
        option.initFrom(edit);
        // The style's content rectangle, less a 4-pixel margin, must hold the full advance of the
        // longest text.
        const QRect inner =
            edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(longest), inner.width() - 4) << name;
    }
}

TEST_F(EditorTest, AddressHintIsShownExactlyWhileTheColonIsMissing)
{
    // The hint is shown exactly while the text has no ':'. CON_ADR1 is checked by typing and
    // CON_ADR3 through setText, so both paths update it. CON_ADR2 keeps its default, and its hint
    // stays hidden.
    auto* hint = child<QLabel>("CON_ADR1Hint");
    EXPECT_TRUE(hint->isHidden()); // default "address:port"
    EXPECT_EQ(hint->text(), "Отсутствует разделитель ':'");
    type("CON_ADR1", "10.0.0.1");
    EXPECT_FALSE(hint->isHidden());
    QTest::keyClicks(child<LimitEdit>("CON_ADR1"), ":5000");
    EXPECT_TRUE(hint->isHidden());
    child<LimitEdit>("CON_ADR3")->setText("host");
    EXPECT_FALSE(child<QLabel>("CON_ADR3Hint")->isHidden());
    EXPECT_TRUE(child<QLabel>("CON_ADR2Hint")->isHidden());
}

TEST_F(EditorTest, OperatorFiveShowsTheApnAndOthersHideItKeepingTheText)
{
    auto* apn = child<LimitEdit>("UserAPN");
    auto* op = child<QComboBox>("OPERATOR");
    // Index 5 of OPERATOR shows UserAPN; OPERATOR2 drives UserAPN2 on its own. Hiding a field
    // never clears its text.
    op->setCurrentIndex(5);
    EXPECT_FALSE(apn->isHidden());
    EXPECT_TRUE(child<LimitEdit>("UserAPN2")->isHidden());
    apn->setText("my.apn");
    op->setCurrentIndex(2);
    EXPECT_TRUE(apn->isHidden());
    EXPECT_EQ(apn->text(), "my.apn");
    child<QComboBox>("OPERATOR2")->setCurrentIndex(5);
    EXPECT_FALSE(child<LimitEdit>("UserAPN2")->isHidden());
}

TEST_F(EditorTest, LongItemsInNarrowListsAreCutWithAnEllipsis)
{
    auto* op = child<ElidedComboBox>("OPERATOR");
    ASSERT_NE(op, nullptr);
    // ElidedComboBox draws shownText, cut to its width with U+2026, while currentText keeps the
    // whole item. Item 0 of OPERATOR is long enough to be cut.
    op->setCurrentIndex(0);
    const QString shown = op->shownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(op->currentText().startsWith(shown.chopped(1)));
    EXPECT_LT(op->fontMetrics().horizontalAdvance(shown), op->width());
    // A short item is shown whole.
    auto* baud = child<ElidedComboBox>("RS232BAUD");
    ASSERT_NE(baud, nullptr);
    EXPECT_EQ(baud->shownText(), "115200");
    // The lists of a direction row too.
    auto* process =
        qobject_cast<ElidedComboBox*>(directions->rows().front()->list(TWaySet::Process));
    ASSERT_NE(process, nullptr);
}

TEST_F(EditorTest, UntickAllClearsTheDataSet)
{
    auto* list = form->settingsPage->localTab->UPSTR;
    // UPSTR has 74 items. Items 10 to 73 are the 64 register values, identified here by their
    // first and last texts.
    ASSERT_EQ(list->count(), 74);
    EXPECT_EQ(list->item(10)->text(), "Значение регистра 1");
    EXPECT_EQ(list->item(73)->text(), "Значение регистра 64");
    list->item(3)->setCheckState(Qt::Checked);
    list->item(70)->setCheckState(Qt::Checked);
    // Button5 must untick every item, so the whole list is checked, not only the two ticked ones.
    QTest::mouseClick(child<QAbstractButton>("Button5"), Qt::LeftButton);
    for (int i = 0; i < list->count(); ++i)
        EXPECT_EQ(list->item(i)->checkState(), Qt::Unchecked) << i;
}

TEST_F(EditorTest, ModbusAddFillsTheFirstFreeRowAndEmptiesTheRegister)
{
    // The port and timing choices made beforehand are copied into each added row along with the
    // SID, the register and the type, where type index 2 is shown as "float".
    child<QComboBox>("MBCOM")->setCurrentIndex(2);
    child<QComboBox>("MBTime")->setCurrentIndex(3);
    addModbusRow("5", "100", 2);
    EXPECT_EQ(cell(modbus->ModGrid, 1, 0), "5");
    EXPECT_EQ(cell(modbus->ModGrid, 1, 1), "100");
    EXPECT_EQ(cell(modbus->ModGrid, 1, 2), "3");
    EXPECT_EQ(cell(modbus->ModGrid, 1, 3), "1");
    EXPECT_EQ(cell(modbus->ModGrid, 1, 4), "float");
    EXPECT_EQ(cell(modbus->ModGrid, 1, 5), "8");
    // After Add the register is emptied but the slave address is kept, ready for the next register
    // of the same device.
    EXPECT_EQ(child<LimitEdit>("MBREG")->text(), "");
    EXPECT_EQ(child<LimitEdit>("MBSID")->text(), "5");
    EXPECT_EQ(modbus->ModGrid->horizontalHeaderItem(3)->text(), "Кол-во регистров");

    // Missing register: a message and no row.
    child<LimitEdit>("MBREG")->clear();
    modbus->MBADDClick();
    EXPECT_EQ(panelMessage(), "Укажите ID и Register");
    EXPECT_EQ(cell(modbus->ModGrid, 2, 0), "");

    // Clicking the row loads it into the editor.
    child<QComboBox>("MBDTYPE")->setCurrentIndex(0);
    modbus->ModGridClick(1);
    EXPECT_EQ(child<LimitEdit>("MBREG")->text(), "100");
    EXPECT_EQ(child<QComboBox>("MBDTYPE")->currentText(), "вещественное");
}

TEST_F(EditorTest, ModbusRowChosenWithTheKeyboardIsLoadedIntoTheEditor)
{
    addModbusRow("1", "7");
    addModbusRow("2", "8", 1);
    // Entering the table with the keyboard keeps what the editor holds.
    child<LimitEdit>("MBREG")->setText("9");
    child<LimitEdit>("MBREG")->setFocus();
    QTest::keyClick(child<LimitEdit>("MBREG"), Qt::Key_Tab);
    modbus->ModGrid->setFocus();
    EXPECT_EQ(child<LimitEdit>("MBREG")->text(), "9");
    modbus->ModGridClick(1);
    EXPECT_EQ(child<LimitEdit>("MBSID")->text(), "1");
    modbus->ModGrid->setFocus();
    // Down moves the selection to row 2 (selectedRow is 1-based), which loads that row's SID,
    // register and type into the editor.
    QTest::keyClick(modbus->ModGrid, Qt::Key_Down);
    EXPECT_EQ(modbus->selectedRow(), 2);
    EXPECT_EQ(child<LimitEdit>("MBSID")->text(), "2");
    EXPECT_EQ(child<LimitEdit>("MBREG")->text(), "8");
    EXPECT_EQ(child<QComboBox>("MBDTYPE")->currentIndex(), 1);
}

TEST_F(EditorTest, ModbusTableRefusesTheSixtyFifthRow)
{
    // Sixty-four Adds fill the table. The 65th is refused with a message and changes nothing, and
    // MBCLEAR empties it from the first row to the last.
    for (int i = 1; i <= 64; ++i)
        addModbusRow("1", QString::number(i));
    EXPECT_EQ(cell(modbus->ModGrid, 64, 1), "64");
    // Hiding the panel makes panelMessage() read empty until a new message is shown; the later
    // empty-message checks rely on this.
    form->MESPANEL->hide();
    addModbusRow("1", "65");
    EXPECT_EQ(panelMessage(), "Нет свободной ячейки");
    modbus->MBCLEARClick();
    EXPECT_EQ(cell(modbus->ModGrid, 1, 0), "");
    EXPECT_EQ(cell(modbus->ModGrid, 64, 0), "");
}

TEST_F(EditorTest, ModbusDeleteClosesTheGapAndComparesTextsExactly)
{
    addModbusRow("1", "7");
    addModbusRow("2", "8");
    addModbusRow("3", "9");
    child<LimitEdit>("MBSID")->setText("1");
    // Rows are matched on exact text: "07" does not find register 7, so nothing is deleted.
    child<LimitEdit>("MBREG")->setText("07");
    modbus->MBDELClick();
    EXPECT_EQ(panelMessage(), "Ячейка с заданными параметрами не найдена");
    EXPECT_EQ(cell(modbus->ModGrid, 1, 1), "7");

    form->MESPANEL->hide();
    child<LimitEdit>("MBSID")->setText("2");
    child<LimitEdit>("MBREG")->setText("8");
    // Deleting the middle row moves the third up and leaves row 3 empty, with no message.
    modbus->MBDELClick();
    EXPECT_EQ(panelMessage(), "");
    EXPECT_EQ(cell(modbus->ModGrid, 1, 0), "1");
    EXPECT_EQ(cell(modbus->ModGrid, 2, 0), "3");
    EXPECT_EQ(cell(modbus->ModGrid, 2, 1), "9");
    EXPECT_EQ(cell(modbus->ModGrid, 3, 0), "");
}

TEST_F(EditorTest, ModbusChangeOverwritesTheSelectedRowOnly)
{
    addModbusRow("1", "7");
    modbus->MBCHANGEClick(); // no row selected: nothing happens
    EXPECT_EQ(cell(modbus->ModGrid, 1, 1), "7");
    modbus->ModGridClick(1);
    child<LimitEdit>("MBREG")->setText("70");
    modbus->MBCHANGEClick();
    EXPECT_EQ(cell(modbus->ModGrid, 1, 1), "70");
    EXPECT_EQ(cell(modbus->ModGrid, 2, 0), "");
}

TEST_F(EditorTest, DirectionRowsStopAtTwentyFourAndADeleteLabelFreesOne)
{
    // The tab starts with three rows. Add grows the list to 24 without a message; the 25th Add
    // shows "Нет ресурса!" and adds nothing.
    EXPECT_EQ(directions->rows().size(), 3u);
    while (directions->rows().size() < 24u)
        QTest::mouseClick(directions->AddSrcDest, Qt::LeftButton);
    EXPECT_EQ(panelMessage(), "");
    QTest::mouseClick(directions->AddSrcDest, Qt::LeftButton);
    EXPECT_EQ(panelMessage(), "Нет ресурса!");
    EXPECT_EQ(directions->rows().size(), 24u);

    TWaySet* last = directions->rows().back();
    // A new row shows only its source list until a source is chosen.
    EXPECT_TRUE(last->list(TWaySet::Process)->isHidden());
    EXPECT_TRUE(last->caption(TWaySet::Destination)->isHidden());
    EXPECT_FALSE(last->list(TWaySet::Source)->isHidden());
    last->list(TWaySet::Source)->setCurrentIndex(2);
    EXPECT_FALSE(last->list(TWaySet::Protocol)->isHidden());

    // Clicking the delete label of the row at index 5 removes it, freeing room for exactly one
    // more Add.
    QTest::mouseClick(directions->rows()[5]->deleteLabel(), Qt::LeftButton);
    EXPECT_EQ(directions->rows().size(), 23u);
    form->MESPANEL->hide();
    QTest::mouseClick(directions->AddSrcDest, Qt::LeftButton);
    EXPECT_EQ(directions->rows().size(), 24u);
    EXPECT_EQ(panelMessage(), "");

    // Clicking Panel14 removes every row.
    QTest::mouseClick(directions->Panel14, Qt::LeftButton);
    EXPECT_TRUE(directions->rows().empty());
}

TEST_F(EditorTest, DirectionScrollRangeIsTheRowsButNotLessThanFiveHundred)
{
    // The directions tab is made current, so its scroll content is laid out before heights are
    // read.
    form->settingsPage->RzPageControl2->setCurrentWidget(directions);
    QApplication::processEvents();
    QWidget* content = directions->SrcDestScroll->widget();
    const int rowHeight = directions->rows().front()->height();
    // Content height is the larger of 500 and rows × row height. Three rows fit inside 500, 24
    // rows give 24 × rowHeight, and clearing returns it to 500.
    EXPECT_EQ(content->height(), 500);
    while (directions->rows().size() < 24u)
        directions->AddSrcDestClick();
    QApplication::processEvents();
    EXPECT_EQ(content->height(), rowHeight * 24);
    directions->ClearSrcDstPanel();
    QApplication::processEvents();
    EXPECT_EQ(content->height(), 500);
}

TEST_F(EditorTest, DirectionRowEntryPacksProcessAndProtocol)
{
    directions->ClearSrcDstPanel();
    // The third field packs the process into its high nibble and the protocol into its low nibble:
    // 0x32 gives process 3 and protocol 2. GetEntry packs them back into the same value.
    directions->AddSrcDst({3, 6, 0x32, 0});
    const TWaySet* row = directions->rows().front();
    EXPECT_EQ(row->list(TWaySet::Source)->currentIndex(), 3);
    EXPECT_EQ(row->list(TWaySet::Destination)->currentIndex(), 6);
    EXPECT_EQ(row->list(TWaySet::Process)->currentIndex(), 3);
    EXPECT_EQ(row->list(TWaySet::Protocol)->currentIndex(), 2);
    EXPECT_EQ(row->GetEntry(), (TWaySet::Entry{3, 6, 0x32, 0}));
    EXPECT_EQ(row->caption(TWaySet::Source)->text(), "Источник");
    EXPECT_EQ(row->deleteLabel()->text(), "Удалить");
}

TEST_F(EditorTest, AnalyzerOperationZeroEmptiesTheRow)
{
    // Opening the operation cell shows LaCombo at index 0. Choosing 5 writes the code and its item
    // text into the row's first two cells and hides the list.
    analyzer->LOGICGRIDSelectCell(1, 2);
    EXPECT_FALSE(analyzer->LaCombo->isHidden());
    EXPECT_EQ(analyzer->LaCombo->currentIndex(), 0);
    analyzer->LaComboSelect(5);
    EXPECT_EQ(cell(analyzer->LOGICGRID, 2, 0), "5");
    EXPECT_EQ(cell(analyzer->LOGICGRID, 2, 1), analyzer->LaCombo->itemText(5));
    EXPECT_TRUE(analyzer->LaCombo->isHidden());
    // A value in another cell of that row, so that operation 0 is seen to clear it as well.
    analyzer->LOGICGRID->setItem(1, 2, new QTableWidgetItem("17"));

    analyzer->LOGICGRIDSelectCell(1, 2);
    EXPECT_EQ(analyzer->LaCombo->currentIndex(), 5);
    // Operation 0 empties all five cells of the row and leaves LaCombo shown.
    analyzer->LaComboSelect(0);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(cell(analyzer->LOGICGRID, 2, c), "") << c;
    EXPECT_FALSE(analyzer->LaCombo->isHidden());

    // A non-numeric operation cell reports the conversion error and keeps the selection.
    analyzer->LaCombo->setCurrentIndex(3);
    analyzer->LaComboSelect(3);
    analyzer->LOGICGRID->item(1, 0)->setText("x");
    analyzer->LOGICGRIDSelectCell(1, 2);
    EXPECT_EQ(analyzer->LaCombo->currentIndex(), 3);
    EXPECT_FALSE(errors.isEmpty());
}

TEST_F(EditorTest, AnalyzerPopupDeletesOneRowOrAll)
{
    // Two rows get operations 2 and 3. N1 empties only the current row, grid row 0, without moving
    // the next row up; N2 empties every row.
    for (int row : {1, 2}) {
        analyzer->LOGICGRIDSelectCell(1, row);
        analyzer->LaComboSelect(row + 1);
    }
    analyzer->LOGICGRID->setCurrentCell(0, 2);
    analyzer->N1Click();
    EXPECT_EQ(cell(analyzer->LOGICGRID, 1, 0), "");
    EXPECT_EQ(cell(analyzer->LOGICGRID, 2, 0), "3");
    analyzer->N2Click();
    EXPECT_EQ(cell(analyzer->LOGICGRID, 2, 0), "");
}

TEST_F(EditorTest, LoadDefaultResetsEditorsAndTables)
{
    // The editors, the Modbus grid, the direction rows, the analyzer table and a list are all
    // changed first. Load_default must reset each: empty the Modbus grid and SID, restore three
    // direction rows, empty the analyzer table and put RS232BAUD back at index 5.
    addModbusRow("9", "9");
    child<LimitEdit>("MBSID")->setText("9");
    directions->ClearSrcDstPanel();
    analyzer->LOGICGRIDSelectCell(1, 1);
    analyzer->LaComboSelect(2);
    child<QComboBox>("RS232BAUD")->setCurrentIndex(0);
    form->Load_default();
    EXPECT_EQ(cell(modbus->ModGrid, 1, 0), "");
    EXPECT_EQ(child<LimitEdit>("MBSID")->text(), "");
    EXPECT_EQ(directions->rows().size(), 3u);
    EXPECT_EQ(cell(analyzer->LOGICGRID, 1, 0), "");
    EXPECT_EQ(child<QComboBox>("RS232BAUD")->currentIndex(), 5);
}

} // namespace
} // namespace kmx::test
