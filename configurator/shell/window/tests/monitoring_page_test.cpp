// The monitoring page redrawn from monitoring records.
#include "windowfixture.h"

#include "captionbar.h"
#include "monitoringpage.h"

#include "configurator/devicelink/device_link.h"
#include "configurator/devicelink/tests/monitoring_samples.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <bit>

namespace kmx::test
{
namespace
{

using namespace kmx::monitoring;

using samples::entry;

// A record whose first three entries are replaced with the value kinds the grid test reads back;
// 1.5f goes in as its raw bits.
MonitoringRecord sampleRecord()
{
    MonitoringRecord r = samples::record();
    r.entries[0] = entry(0x18, std::bit_cast<std::uint32_t>(1.5f)); // float, current
    r.entries[1] = entry(0x06, 0xFFFF);                             // unsigned 16-bit
    r.entries[2] = entry(0x14, 5);                                  // unsigned 32-bit
    return r;
}

// Counts GetFirmwareVersionFromServer calls in an int the test owns, in place of a server request.
struct CountingQuery : FirmwareVersionQuery {
    explicit CountingQuery(int& n) : asked(n) {}
    void GetFirmwareVersionFromServer() override { ++asked; }
    int& asked;
};

class MonitoringPageTest : public WindowTest
{
protected:
    // A missing item reads as an empty string, so cells never filled compare equal to "".
    QString cell(int row, int column) const
    {
        const QTableWidgetItem* item = form->ModDataGrid->item(row, column);
        return item ? item->text() : QString();
    }
};

TEST_F(MonitoringPageTest, RecordIsShownOnThePageInTheCaptionAndOnTheCloudPage)
{
    TForm1& f = showWindow();
    f.Refresh_Data(encodeRecord(sampleRecord()));
    MonitoringPage& p = *f.monitoringPage;
    EXPECT_EQ(p.WorkTime->text(), "Время работы: 1d 1h 1min 1sec");
    EXPECT_EQ(p.LVext->text(), "Напряжение питания, В: 12.00");
    EXPECT_EQ(p.LTemp->text(), "Температура, °C: -10");
    EXPECT_EQ(p.LType->text(), "Тип устройства: NB-IoT KMX-232/485");
    EXPECT_EQ(p.LVer->text(), "Версия прошивки: 2.0015.0042.07");
    EXPECT_EQ(p.LIMEIGSM->text(), "IMEI: 866104058312345");
    EXPECT_EQ(p.NetTime->text(), "Время сети: 2026/03/04,05:06:07");
    EXPECT_EQ(p.GSM_CSQ->value(), 23);
    // The caption bar and the cloud page take the same device type and IMEI from this one record.
    EXPECT_TRUE(f.Panel9->ComPortDeviceCaption->text().endsWith(": NB-IoT KMX-232/485"));
    EXPECT_EQ(f.IMEICLOUD->text(), "866104058312345");

    f.CopyIMEIClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "866104058312345");

    // The labels follow a language switch at once.
    f.LangImageClick();
    // After the switch, both the value labels and the group box title are in English without a new
    // record.
    EXPECT_EQ(p.WorkTime->text(), "Running time: 1d 1h 1min 1sec");
    EXPECT_EQ(p.LType->parentWidget()->property("title").toString(), "Modem state");
}

TEST_F(MonitoringPageTest, GridOnlyAfterAConfigurationWasExchangedWithPollingOn)
{
    TForm1& f = showWindow();
    // Polling is turned on and a Modbus row entered in the editor, then read back into the model
    // so the grid has a configured row.
    f.params().setFlag("MBEn", true);
    f.params().modbus().setRow(2, {"7", "40001", "3", "2", "float", "1"});
    f.modelToControls();
    ASSERT_TRUE(f.ReadConfigFromObjects()); // table row 2 becomes Modbus row 0
    MonitoringRecord r = sampleRecord();

    f.Refresh_Data(encodeRecord(r)); // nothing read or written on this connection
    // Without configExchanged the grid stays blank even though the record carries values.
    for (int column = 1; column < 5; ++column)
        EXPECT_EQ(cell(0, column), "") << column;

    f.deviceLink().state().configExchanged = true;
    f.Refresh_Data(encodeRecord(r));
    // Row 0 shows the configured 7 and 40001, the float 1.5 printed to six decimals, and Ok. Row 1
    // shows 0 and 0, the full unsigned 16-bit 65535, and --.
    EXPECT_EQ((QStringList{cell(0, 0), cell(0, 1), cell(0, 2), cell(0, 3), cell(0, 4)}),
              (QStringList{"1", "7", "40001", "1.500000", "Ok"}));
    EXPECT_EQ((QStringList{cell(1, 1), cell(1, 2), cell(1, 3), cell(1, 4)}),
              (QStringList{"0", "0", "65535", "--"}));
    EXPECT_EQ(cell(2, 3), "5");

    r.entries[2].type = 0x0C; // a kind the grid does not show: the cell keeps its value
    f.Refresh_Data(encodeRecord(r));
    EXPECT_EQ(cell(2, 3), "5");
    // The status column still turns to -- for the unshown kind.
    EXPECT_EQ(cell(2, 4), "--");

    f.clearMonitoringGrid(); // the connection ended
    // Clearing keeps the row numbers, counted from 1, down to row 63 and empties the value column.
    for (int row : {0, 1, 63}) {
        EXPECT_EQ(cell(row, 0), QString::number(row + 1));
        EXPECT_EQ(cell(row, 3), "");
    }
}

TEST_F(MonitoringPageTest, UpdateServerIsAskedOncePerConnection)
{
    TForm1& f = showWindow();
    int asked = 0;
    f.setFirmwareVersionQuery(std::make_unique<CountingQuery>(asked));
    const RecordBuffer record = encodeRecord(sampleRecord());
    f.Refresh_Data(record);
    f.Refresh_Data(record);
    // Two records on one connection ask the server once, and serverQueryDone records that the ask
    // was made.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(f.deviceLink().state().serverQueryDone);
    f.deviceLink().state().serverQueryDone = false; // a new connection
    f.Refresh_Data(record);
    // With the flag cleared, the next record asks again.
    EXPECT_EQ(asked, 2);
}

} // namespace
} // namespace kmx::test
