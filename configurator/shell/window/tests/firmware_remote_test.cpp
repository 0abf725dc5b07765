// The firmware page over a remote link: a modem that dials in holding part of an interrupted
// transfer is asked, through the window's question function, whether to resume; the answer
// decides where the 512-byte blocks start.
#include "windowfixture.h"

#include "limitedit.h"
#include "remotepage.h"

#include "common/tests/eventloopkit.h"
#include "configurator/devicelink/tests/firmware_samples.h"
#include "configurator/net/remote/tests/dialing_modem.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>

namespace kmx::test
{
namespace
{

class FirmwareRemoteTest : public WindowTest
{
};

TEST_F(FirmwareRemoteTest, TheResumeQuestionDecidesWhereTheTransferStarts)
{
    // 3012 bytes in all; the modem holds the first 1536 of them.
    const std::string firmware =
        firmware_samples::firmwareBytes({.hardware = 0x1A, .imageSize = 2500});
    writeFile(home->file("fw.bin"), firmware);
    const struct {
        bool yes;
        long blocks; // 0xD1 requests until the file is whole
    } rows[] = {{true, 3}, {false, 6}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.yes ? "Yes" : "No");
        sim::ModemState state = sim::ModemState::fresh();
        for (std::uint32_t at = 0; at < 1536; at += 512)
            ASSERT_EQ(state.remoteIntake.takeFileBlock(at, asBytes(firmware.data() + at, 512)),
                      sim::FirmwareIntake::Ok);
        questions.clear();
        questionAnswer = row.yes;
        TForm1& f = showWindow();
        const quint16 port = freePort();
        f.remotePage->RconfPort->setText(QString::number(port));
        f.remotePage->Button1->click();
        DialingModem modem(100, std::move(state));
        modem.dial(port);
        // The resume offset travels in the monitoring record.
        QTRY_VERIFY_WITH_TIMEOUT(f.monitoringRecordsShown() > 0, 30000);

        ASSERT_TRUE(f.OpenFWFileSTM(QString::fromStdString(home->file("fw.bin"))));
        f.Program_flashClick();
        ASSERT_EQ(questions.size(), 1);
        EXPECT_EQ(questions[0], f.GetMessageA(52) + "7" + f.GetMessageA(53) + "1536");
        QTRY_COMPARE_WITH_TIMEOUT(panelMessage(), f.GetMessageA(55), 60000);
        EXPECT_EQ(std::count(modem.requests.begin(), modem.requests.end(), 0xD1), row.blocks);
        const auto& staged = modem.modem.state().stagedFirmware;
        ASSERT_TRUE(staged.has_value());
        EXPECT_EQ(std::string(staged->begin(), staged->end()), firmware);
        form.reset();
    }
}

} // namespace
} // namespace kmx::test
