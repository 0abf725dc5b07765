// The window with the simulated modem on a pseudo-terminal: the modem is found, named in
// the caption bar and the modem pictures are enabled.
#include "windowfixture.h"

#include "captionbar.h"
#include "picturelabel.h"

#include <QLabel>
#include <QProcess>
#include <QTest>

namespace kmx::test
{
namespace
{

class WindowModemTest : public WindowTest
{
protected:
    void TearDown() override
    {
        WindowTest::TearDown();
        modem.terminate();
        modem.waitForFinished(5000);
        qunsetenv("KMX_PORTS");
    }
    // Starts the simulated modem and declares its port; false when it did not start.
    bool startModem()
    {
        const char* bin = std::getenv("KMX_BIN_DIR");
        if (!bin)
            return false;
        modem.start(QString::fromUtf8(bin) + "/simmodem", {});
        if (!modem.waitForStarted(10000))
            return false;
        QByteArray out;
        for (int i = 0; i < 100 && !out.contains("KMX_PORTS="); ++i) {
            modem.waitForReadyRead(200);
            out += modem.readAllStandardOutput();
        }
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("KMX_PORTS="))
                qputenv("KMX_PORTS", line.mid(10).trimmed());
        return qEnvironmentVariableIsSet("KMX_PORTS");
    }
    QProcess modem;
};

TEST_F(WindowModemTest, ModemIsFoundNamedAndEnablesTheModemPictures)
{
    ASSERT_TRUE(startModem());
    TForm1& f = showWindow();
    EXPECT_FALSE(f.MImage[4]->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(f.MImage[6]->isEnabled(), 30000);
    for (int i : {4, 6, 7, 8, 9})
        EXPECT_TRUE(f.MImage[i]->isEnabled()) << i;
    EXPECT_EQ(f.ActivePageIndex(), 1);
    const QString caption = f.Panel9->ComPortDeviceCaption->text();
    EXPECT_TRUE(caption.contains("KMX")) << caption.toStdString();
    EXPECT_TRUE(caption.contains("3G")) << caption.toStdString();

    // The modem's port is remembered at close.
    const QString port = QString::fromLocal8Bit(qgetenv("KMX_PORTS")).section('=', 0, 0);
    f.close();
    EXPECT_EQ(f.comPortName(), port);
}

} // namespace
} // namespace kmx::test
