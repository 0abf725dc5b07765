// The window with the simulated modem on a pseudo-terminal: the modem is found, named in
// the caption bar and the modem pictures are enabled.
#include "windowfixture.h"

#include "captionbar.h"
#include "picturelabel.h"

#include "firmwarepage.h"
#include "linkhost.h"
#include "messagepanel.h"
#include "monitoringpage.h"
#include "remotepage.h"

#include "configurator/config/configfile.h"
#include "configurator/devicelink/tests/firmware_samples.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <csignal>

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
    bool startModem(const QStringList& args = {})
    {
        const char* bin = std::getenv("KMX_BIN_DIR");
        if (!bin)
            return false;
        modem.start(QString::fromUtf8(bin) + "/simmodem", args);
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

// Runs kmxcfg to completion; its exit status.
int kmxcfg(const QStringList& args)
{
    QProcess p;
    p.start(QString::fromUtf8(qgetenv("KMX_BIN_DIR")) + "/kmxcfg", args);
    return p.waitForFinished(30000) ? p.exitCode() : -1;
}

TEST_F(WindowModemTest, ReadFillsTheEditorAndTheOKOfThePasswordPageRepeatsIt)
{
    // The modem holds a configuration whose RS485 rate differs from the defaults (1).
    const QString defaults = QString::fromStdString(home->file("d.fcg"));
    const QString modemFile = QString::fromStdString(home->file("m.fcg"));
    ASSERT_EQ(kmxcfg({"defaults", "-o", defaults}), 0);
    ASSERT_EQ(kmxcfg({"set", defaults, "RS485BAUD=3", "-o", modemFile}), 0);
    ASSERT_TRUE(startModem({"--config", modemFile, "--password", "77"}));
    TForm1& f = showWindow();
    QTRY_VERIFY_WITH_TIMEOUT(f.MImage[7]->isEnabled(), 30000);

    // No stored password: the page asks, empty, without the progress page.
    f.MenuImageClick(7);
    EXPECT_EQ(f.lastUserOperation(), 10);
    QTRY_COMPARE_WITH_TIMEOUT(f.MESPANEL->currentPage(), int(MessagePanel::PasswordPage), 10000);
    EXPECT_EQ(f.MESPANEL->PassEdit->text(), "");
    EXPECT_FALSE(f.progressRunning());

    // Typed as the user types it: letters are refused, Enter confirms.
    QTest::keyClicks(f.MESPANEL->PassEdit, "7a7");
    EXPECT_EQ(f.MESPANEL->PassEdit->text(), "77");
    QTest::keyClick(f.MESPANEL->PassEdit, Qt::Key_Return);
    // M6 shows after each block; the Modbus block's answer ends the watch.
    QTRY_VERIFY_WITH_TIMEOUT(f.linkHost().linkState().configExchanged, 10000);
    EXPECT_EQ(panelMessage(), f.GetMessageA(6));
    EXPECT_FALSE(f.progressRunning());
    EXPECT_EQ(f.ActivePageIndex(), 0);
    EXPECT_EQ(child<QComboBox>("RS485BAUD")->currentIndex(), 3);
}

TEST_F(WindowModemTest, WriteSavesWhatTheModemHeldFirstAndLeavesTheEditorAsTyped)
{
    // The modem holds a configuration of its own; the window shows the defaults, never read.
    const QString defaults = QString::fromStdString(home->file("d.fcg"));
    const QString modemFile = QString::fromStdString(home->file("m.fcg"));
    const QString held = QString::fromStdString(home->file("held.fcg"));
    ASSERT_EQ(kmxcfg({"defaults", "-o", defaults}), 0);
    ASSERT_EQ(kmxcfg({"set", defaults, "RS485BAUD=3", "-o", modemFile}), 0);
    ASSERT_TRUE(startModem({"--config", modemFile, "--save", held}));
    TForm1& f = showWindow();
    QTRY_VERIFY_WITH_TIMEOUT(f.MImage[6]->isEnabled(), 30000);
    auto* pin = child<QLineEdit>("SIMPIN");
    pin->setFocus();
    QTest::keyClicks(pin, "0012");

    QTest::mouseClick(f.MImage[6], Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(panelMessage().startsWith(f.GetMessageA(7)), 15000);
    const std::vector<std::string> backups = f.linkHost().backups().list("866104058312345");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(panelMessage().contains(QString::fromStdString(backups[0])))
        << panelMessage().toStdString();
    // The backup is what the modem held, both blocks byte for byte; reading it for the
    // backup left the editor as it was.
    EXPECT_EQ(readFile(backups[0]), readFile(modemFile.toStdString()));
    EXPECT_EQ(pin->text(), "0012");
    EXPECT_EQ(child<QComboBox>("RS485BAUD")->currentIndex(), 1);

    // Read on this connection and not written since: the next backup needs no read.
    f.MenuImageClick(7);
    QTRY_VERIFY_WITH_TIMEOUT(!f.progressRunning() && panelMessage() == f.GetMessageA(6), 15000);
    const config::ConfigImage read = f.image();
    f.MenuImageClick(6);
    QTRY_VERIFY_WITH_TIMEOUT(panelMessage().startsWith(f.GetMessageA(7)), 15000);
    const std::vector<std::string> after = f.linkHost().backups().list("866104058312345");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(readFile(after[1]),
              std::string(reinterpret_cast<const char*>(
                              config::encodeConfigFile(read.main, read.modbus).data()),
                          1046));
    modem.terminate();
    ASSERT_TRUE(modem.waitForFinished(10000));
    const std::string modemNow = readFile(held.toStdString());
    ASSERT_EQ(modemNow.size(), 1046u);
    EXPECT_EQ(modemNow.substr(19 + 98, 5), std::string("0012\0", 5));
    EXPECT_EQ(static_cast<unsigned char>(modemNow[19 + 212]), 0x80); // 9600, as on screen
}

TEST_F(WindowModemTest, AModemGoneSilentGreysTheMonitoringValuesAndSaysSo)
{
    ASSERT_TRUE(startModem());
    TForm1& f = showWindow();
    QTRY_VERIFY_WITH_TIMEOUT(f.monitoringRecordsShown() > 0, 30000);
    MonitoringPage* page = f.monitoringPage;
    EXPECT_TRUE(page->LStale->isHidden());
    EXPECT_TRUE(page->LVer->isEnabled());

    // The modem stops answering (a replug on a slow line looks the same): after a few
    // polls without a record the page says its values are old.
    ::kill(static_cast<pid_t>(modem.processId()), SIGSTOP);
    const int shown = f.monitoringRecordsShown();
    QTRY_VERIFY_WITH_TIMEOUT(page->stale(), 20000);
    EXPECT_EQ(f.monitoringRecordsShown(), shown);
    EXPECT_FALSE(page->LVer->isEnabled());
    EXPECT_FALSE(page->ModDataGrid->isEnabled());
    EXPECT_TRUE(page->LStale->text().contains("Нет данных от модема"))
        << page->LStale->text().toStdString();
    // A language switch meanwhile shows the old values and the note in the new language.
    const QString russianTime = page->NetTime->text();
    f.LangImageClick();
    EXPECT_EQ(page->LStale->text().toStdString(),
              f.languageFile().GetString("MonitoringState", "Stale"));
    EXPECT_TRUE(page->LStale->text().startsWith("No data from the modem"));
    EXPECT_NE(page->NetTime->text(), russianTime);
    EXPECT_FALSE(page->NetTime->text().contains(QRegularExpression("[А-Яа-я]")))
        << page->NetTime->text().toStdString();
    EXPECT_TRUE(page->stale());
    f.LangImageClick();
    EXPECT_EQ(page->NetTime->text(), russianTime);

    // Answering again: current values, shown as such.
    ::kill(static_cast<pid_t>(modem.processId()), SIGCONT);
    QTRY_VERIFY_WITH_TIMEOUT(!page->stale(), 20000);
    EXPECT_GT(f.monitoringRecordsShown(), shown);
    EXPECT_TRUE(page->LVer->isEnabled());
}

TEST_F(WindowModemTest, TransparentChannelRateIsWrittenBackLimited)
{
    TForm1& f = showWindow();
    const std::pair<const char*, const char*> cases[] = {
        {"300", "9600"}, {"250000", "115200"}, {"57600", "57600"}};
    for (const auto& [typed, shown] : cases) {
        f.remotePage->TransBaud->setText(typed);
        f.OpenTransPortClick();
        EXPECT_EQ(f.remotePage->TransBaud->text(), shown);
    }
    f.remotePage->TransBaud->setText("12a");
    f.OpenTransPortClick();
    EXPECT_EQ(f.remotePage->TransBaud->text(), "12a");
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(WindowModemTest, ProgrammingFromThePageFlashesTheModemThroughItsBootloader)
{
    // The image's size is no multiple of a block, so the last block is a short one.
    const std::string firmware =
        firmware_samples::firmwareBytes({.hardware = 0x1A, .imageSize = 5000});
    writeFile(home->file("fw.bin"), firmware);
    const std::string saved = home->file("saved.bin");
    ASSERT_TRUE(startModem({"--save-firmware", QString::fromStdString(saved)}));
    TForm1& f = showWindow();
    QTRY_VERIFY_WITH_TIMEOUT(f.MImage[9]->isEnabled(), 30000);
    f.MenuImageClick(9);
    ASSERT_TRUE(f.OpenFWFileSTM(QString::fromStdString(home->file("fw.bin"))));
    FirmwarePage& page = *f.firmwarePage;
    ASSERT_TRUE(page.Program_flash->isEnabled());

    // The modem runs its application: it is restarted into the bootloader, whose answer
    // continues the update by itself.
    page.Program_flash->click();
    EXPECT_FALSE(page.Program_flash->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(panelMessage(), f.GetMessageA(9), 30000);
    EXPECT_EQ(page.Progress_flash->value(), 100);
    EXPECT_EQ(page.BootVer->text(), "Версия загрузчика: v2.1");
    EXPECT_EQ(readFile(saved), firmware);
    // The modem restarted normally and is found again in application mode.
    QTRY_VERIFY_WITH_TIMEOUT(f.deviceLink().state().connected, 30000);
    EXPECT_FALSE(f.firmwareValidated());
}

} // namespace
} // namespace kmx::test
