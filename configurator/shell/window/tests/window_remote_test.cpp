// The remote page of the window with a simulated modem dialing in over TCP: the port opened
// with Button1, the modem identified and named in the caption bar, its hang-up closing the
// port. With KMX_SCREENSHOT_DIR set, the page is saved in its three states.
#include "windowfixture.h"

#include "captionbar.h"
#include "limitedit.h"
#include "linkhost.h"
#include "messagepanel.h"
#include "picturelabel.h"
#include "remotepage.h"

#include "common/tests/eventloopkit.h"
#include "configurator/net/remote/tests/dialing_modem.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <fstream>

namespace kmx::test
{
namespace
{

class WindowRemoteTest : public WindowTest
{
protected:
    void TearDown() override
    {
        WindowTest::TearDown();
        qunsetenv("KMX_PORTS");
    }
    void shot(const char* name)
    {
        const QByteArray dir = qgetenv("KMX_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        form->SelectPage(3);
        QApplication::processEvents();
        form->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
    QString state() const { return form->remotePage->ConfServState->text(); }
    QString caption() const { return form->Panel9->ComPortDeviceCaption->text(); }
    QString M(int n) const { return form->GetMessageA(n); }
};

TEST_F(WindowRemoteTest, AModemDialsInIsIdentifiedAndItsHangUpClosesThePort)
{
    TForm1& f = showWindow();
    RemotePage& page = *f.remotePage;
    f.MenuImageClick(3);
    EXPECT_EQ(f.ActivePageIndex(), 3);
    EXPECT_EQ(state(), "Порт закрыт");
    EXPECT_EQ(page.RconfPort->text(), "12500");
    EXPECT_EQ(page.buttonTag(), 0);
    shot("remote_closed");

    const quint16 port = freePort();
    page.RconfPort->setText(QString::number(port));
    page.Button1->click();
    EXPECT_EQ(page.buttonTag(), 1);
    EXPECT_EQ(state(), M(20));
    EXPECT_EQ(caption(), "Remote config: wait ...");
    shot("remote_waiting");

    DialingModem modem(100);
    modem.dial(port);
    // The one-second timer sends the identification request.
    QTRY_VERIFY_WITH_TIMEOUT(f.MImage[6]->isEnabled(), 30000);
    EXPECT_EQ(state(), M(45) + ", IP:127.0.0.1");
    EXPECT_TRUE(caption().startsWith("127.0.0.1: ")) << caption().toStdString();
    EXPECT_TRUE(caption().contains("KMX")) << caption().toStdString();
    // The monitoring page names the modem by its address too.
    QTRY_VERIFY_WITH_TIMEOUT(f.monitoringRecordsShown() > 0, 30000);
    EXPECT_TRUE(caption().startsWith("127.0.0.1: ")) << caption().toStdString();
    shot("remote_connected");

    modem.hangUp();
    QTRY_COMPARE_WITH_TIMEOUT(page.buttonTag(), 0, 30000);
    EXPECT_EQ(state(), M(59));
    EXPECT_FALSE(f.MImage[6]->isEnabled());
    const std::string log = readLog(home->path() + "/Log");
    EXPECT_NE(log.find("Установлено удаленное подключение, IP:127.0.0.1"), std::string::npos);
    EXPECT_NE(log.find("Удаленное соединение закрыто!"), std::string::npos);
}

TEST_F(WindowRemoteTest, OpeningWhileAModemIsOnUsbShowsM56AndABadPortAnError)
{
    // A port with the modem's USB description is present.
    std::ofstream(home->file("ttyACM9")).put('\n');
    qputenv("KMX_PORTS", QByteArray::fromStdString(home->file("ttyACM9") +
                                                   "=STMicroelectronics Virtual COM Port"));
    TForm1& f = showWindow();
    RemotePage& page = *f.remotePage;
    ASSERT_TRUE(f.linkHost().linkState().present);
    page.RconfPort->setText(QString::number(freePort()));
    page.Button1->click();
    EXPECT_EQ(panelMessage(), M(56));
    EXPECT_EQ(page.buttonTag(), 0);
    EXPECT_EQ(state(), "Порт закрыт");

    qunsetenv("KMX_PORTS");
    std::remove(home->file("ttyACM9").c_str());
    f.linkHost().link().devicePresenceCheck();
    page.RconfPort->setText("99999");
    page.Button1->click();
    EXPECT_EQ(page.buttonTag(), 0);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("99999")) << errors[0].toStdString();
}

} // namespace
} // namespace kmx::test
