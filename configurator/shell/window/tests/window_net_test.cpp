// The cloud page and the update client of the window against the real UpdServer on
// loopback (in this process), and with the simulated modem where a modem takes part. The
// short waits of the sessions (the pause before an upload's bytes, the wait before a
// question) are driven by calling their handlers.
#include "windowfixture.h"

#include "cloudhost.h"
#include "cloudpage.h"
#include "firmwarepage.h"
#include "linkhost.h"
#include "offerpanel.h"
#include "picturelabel.h"
#include "radiogroup.h"
#include "updatehost.h"

#include "common/cloudkey.h"
#include "common/inifile.h"
#include "common/releasesignature.h"
#include "common/tests/eventloopkit.h"
#include "configurator/devicelink/tests/firmware_samples.h"
#include "configurator/devicelink/tests/monitoring_samples.h"
#include "configurator/devicelink/tests/simmodem_process.h"
#include "kmx_version.h"
#include "updserver/updserver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <filesystem>

namespace kmx::test
{
namespace
{

// Each test gets its own UpdServer, serving a fresh temporary home signed with a fresh key pair
// and listening on two free loopback ports, while the window itself is only created when a test
// calls start() or showWindow().
class WindowNetTest : public WindowTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first because useServer writes under appData, which the base
        // fixture provides.
        WindowTest::SetUp();
        qputenv("KMX_ONLINE", "1");
        // The public key goes into the server's home before the server is built on that folder, so
        // it is there from the first start.
        writeFile(serverHome.file("publisher.pub"), release::hexLine(serverKeys.publicKey));
        server = std::make_unique<updserver::UpdServer>(serverHome.path());
        updserver::Settings s;
        s.updatePort = freePort();
        s.configPort = freePort();
        s.cloudOpen = true;
        // A server that fails to start ends the test here, printing its own error text.
        ASSERT_TRUE(server->start(s)) << server->error();
        // The ports are read back from the running server rather than taken from the settings, so
        // the file names the ports actually bound.
        useServer(server->updatePort(), server->configPort());
    }
    void TearDown() override
    {
        // The base tear-down runs while the server still exists; the server is destroyed only
        // afterwards.
        WindowTest::TearDown();
        server.reset();
        qunsetenv("KMX_ONLINE");
        // KMX_PORTS is only set by the modem fixture below, but is cleared here for every test so
        // no port declaration leaks into the next one.
        qunsetenv("KMX_PORTS");
    }
    // The settings file names the server on loopback.
    void useServer(quint16 updPort, quint16 confPort)
    {
        // The settings folder is created on demand; a second call (as in the unreachable-server
        // test) overwrites config.ini with the new ports.
        const std::string folder = appData->path() + "/VELMORA/VELMORA KMX232(485)";
        std::filesystem::create_directories(folder);
        // Lines end in CRLF and all three keys sit in the Address section; the auto-update test
        // appends its key to the end of this same file, which therefore lands in that section.
        writeFile(folder + "/config.ini",
                  "[Address]\r\nUpdServer=127.0.0.1\r\nUpdPort=" + std::to_string(updPort) +
                      "\r\nConfPort=" + std::to_string(confPort) + "\r\n");
    }
    // Runs the event loop until pred() holds, driving the sessions' short waits.
    bool settle(const std::function<bool()>& pred, int timeoutMs = 20000)
    {
        // Each poll first calls the handlers of both sessions' short waits, so no real timer has
        // to expire; the predicate is checked only after those calls, and the wait gives up after
        // timeoutMs (20 s by default).
        return waitUntil(
            [&] {
                form->cloudHost().exchange().pauseElapsed();
                form->updateHost().query().sendQuestion();
                return pred();
            },
            timeoutMs);
    }
    // Waits until the panel shows text; false (with what it shows) otherwise.
    ::testing::AssertionResult shows(const QString& text)
    {
        // Returning an AssertionResult lets a failed wait print the panel's actual text next to
        // the expected one.
        if (settle([&] { return panelMessage() == text; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the panel shows \"" << panelMessage().toStdString()
                                             << "\", not \"" << text.toStdString() << "\"";
    }
    // The window shown, its start-up question to the update server answered.
    TForm1& start()
    {
        // The result of the wait below is ignored, so a start-up question that never ends does not
        // fail here; the tests that care check afterwards.
        TForm1& f = showWindow();
        settle([&] { return f.updateHost().query().mode() == net::UpdateQuery::Mode::None; });
        return f;
    }
    // A monitoring record of a modem at firmware 3.7.12: the window asks for its firmware.
    void modemAt3_7_12()
    {
        monitoring::MonitoringRecord r = monitoring::samples::record();
        r.version = {3, 7, 12, 0};
        form->Refresh_Data(monitoring::encodeRecord(r));
    }
    // The RS-485 baud box serves as a visible marker of the configuration: set before an upload,
    // changed before a download, then compared.
    QComboBox* rs485() const { return child<QComboBox>("RS485BAUD"); }

    // A file in the server's home with its signature by the key the server offers files by.
    void publish(const std::string& path, const std::string& bytes)
    {
        // The file and its signature sit side by side, the signature under the same path with
        // ".sig" appended.
        writeFile(serverHome.file(path), bytes);
        // Only the name after the last slash is signed, so "firmware/KMX_fw3_0007.0013.bin" is
        // signed as "KMX_fw3_0007.0013.bin"; a path with no slash gives npos + 1 = 0 and the whole
        // path.
        const std::string name = path.substr(path.rfind('/') + 1);
        // value() assumes the signing succeeded; the signature covers both the bare name and the
        // bytes.
        writeFile(serverHome.file(path + ".sig"),
                  release::signPublishedFile(name, asBytes(bytes), serverKeys).value());
    }

    // downloads is handed to the update host as its downloads folder by the tests that accept an
    // offer, so downloaded files can be read back from it.
    TempDir serverHome, downloads;
    // A new key pair per fixture, so no signature made in one test verifies in another.
    const release::KeyPair serverKeys = release::generateKeyPair();
    std::unique_ptr<updserver::UpdServer> server;
};

// The update port points at a free port nobody listens on, while the config port stays the real
// server's.
TEST_F(WindowNetTest, AnUnreachableUpdateServerOnItsOwnShowsOneLogLineAndNoBox)
{
    // Nobody listens on the update port (a network without internet looks the same).
    useServer(freePort(), server->configPort());
    TForm1& f = start(); // the configurator question at start fails
    EXPECT_EQ(panelMessage(), "");
    // Two rounds stand for two new connections; together with the start-up question that makes
    // three failed questions.
    for (int connection = 0; connection < 2; ++connection) {
        // Clearing the flag makes the next record count as the first one of a new connection, so
        // the firmware question is asked again.
        f.deviceLink().state().serverQueryDone = false;
        modemAt3_7_12(); // the firmware question of a new connection
        settle([&] { return f.updateHost().query().mode() == net::UpdateQuery::Mode::None; });
        EXPECT_EQ(panelMessage(), "") << connection;
    }
    EXPECT_TRUE(errors.isEmpty());
    // Three failures, one log line: a repeated failure of an automatic question is logged only
    // once and shows no box.
    EXPECT_EQ(f.LOG_memo->toPlainText().count("Update Server Error"), 1)
        << f.LOG_memo->toPlainText().toStdString();

    // The user's own question keeps its message.
    QTest::mouseClick(f.firmwarePage->Getfirmware, Qt::LeftButton);
    // Only a question the user asks with the button shows the error on the panel.
    EXPECT_TRUE(settle([&] { return panelMessage().startsWith("Update Server Error: "); }))
        << panelMessage().toStdString();
}

TEST_F(WindowNetTest, AutoUpdateCheckOffAsksNothingByItself)
{
    const std::string settings = appData->path() + "/VELMORA/VELMORA KMX232(485)/config.ini";
    // Appending after the written lines puts AutoUpdateCheck=0 inside the Address section.
    writeFile(settings, readFile(settings) + "AutoUpdateCheck=0\r\n");
    TForm1& f = showWindow();
    EXPECT_FALSE(f.AutoUpdateCheck->isChecked());
    EXPECT_EQ(f.updateHost().query().mode(), net::UpdateQuery::Mode::None);
    modemAt3_7_12();
    // Even a new modem's firmware record does not start a question while the option is off.
    EXPECT_EQ(f.updateHost().query().mode(), net::UpdateQuery::Mode::None);
    // Asked for, it is asked.
    QTest::mouseClick(f.firmwarePage->Getfirmware, Qt::LeftButton);
    EXPECT_NE(f.updateHost().query().mode(), net::UpdateQuery::Mode::None);

    // Turned on in the window, kept in the settings.
    f.SelectPage(4);
    QTest::mouseClick(f.AutoUpdateCheck, Qt::LeftButton, {},
                      QPoint(5, f.AutoUpdateCheck->height() / 2));
    EXPECT_TRUE(f.AutoUpdateCheck->isChecked());
    // Closing the window is what writes the settings checked below.
    f.close();
    EXPECT_EQ(IniFile(settings).readString("Address", "AutoUpdateCheck"), "1");
}

TEST_F(WindowNetTest, CloudUploadAndDownloadRoundTripTheConfiguration)
{
    TForm1& f = start();
    rs485()->setCurrentIndex(3);
    f.IMEICLOUD->setText("350000000000011");
    f.cloudPage->UploadConfigButton->click();
    ASSERT_TRUE(shows(f.GetMessageA(44)));
    // The upload leaves its sent bytes in temp.fcg in the window's home; the server stores the
    // same bytes under the IMEI.
    const std::string sent = readFile(home->file("temp.fcg"));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(readFile(serverHome.file("configs/350000000000011.fcg")), sent);
    EXPECT_EQ(f.configPath(), "default.fcg") << "an upload does not change the config path";

    // Fetched back (the whole file in the server's first read with its header), it is the
    // current configuration again.
    rs485()->setCurrentIndex(1);
    // temp.fcg is removed first so its return proves the download wrote it.
    std::filesystem::remove(home->file("temp.fcg"));
    f.OKMESClick();
    f.cloudPage->DownloadConfigButton->click();
    ASSERT_TRUE(shows(f.GetMessageA(50)));
    EXPECT_EQ(readFile(home->file("temp.fcg")), sent);
    // Index 3 again after being set to 1 shows the downloaded configuration was loaded, not just
    // saved.
    EXPECT_EQ(rs485()->currentIndex(), 3);
    EXPECT_TRUE(f.configPath().endsWith("temp.fcg")) << f.configPath().toStdString();
}

TEST_F(WindowNetTest, ASiteKeyFilesTheConfigurationApartAndIsKeptProtected)
{
    TForm1& f = start();
    f.IMEICLOUD->setText("350000000000011");
    // Typed characters '#', ':' and ',' are dropped, so "Site#Key:2024,x" becomes "SiteKey2024x".
    QTest::keyClicks(f.cloudPage->CloudKey, "Site#Key:2024,x");
    EXPECT_EQ(f.cloudPage->CloudKey->text(), "SiteKey2024x") << "no character that ends a field";
    // A too-short key is refused before any request, so the cloud host never becomes busy.
    f.cloudPage->CloudKey->setText("short");
    f.UploadConfigButtonClick();
    EXPECT_TRUE(panelMessage().contains("Ключ сайта")) << panelMessage().toStdString();
    EXPECT_FALSE(f.cloudHost().busy());

    f.OKMESClick();
    f.cloudPage->CloudKey->setText("Site-Key.2024");
    f.UploadConfigButtonClick();
    ASSERT_TRUE(shows(f.GetMessageA(44)));
    // With a site key, the file goes into the folder cloud::siteFolderName derives from the key,
    // and the open folder gets nothing.
    const std::string site = serverHome.file("configs/" + cloud::siteFolderName("Site-Key.2024"));
    EXPECT_EQ(readFile(site + "/350000000000011.fcg"), readFile(home->file("temp.fcg")));
    EXPECT_FALSE(std::filesystem::exists(serverHome.file("configs/350000000000011.fcg")));

    // Kept in the settings file protected, and there again at the next start.
    f.FormClose();
    // After FormClose the settings hold the key only in its "enc:" form; the plain text appears
    // nowhere in the file.
    const std::string settings = readFile(settingsFile().toStdString());
    EXPECT_NE(settings.find("CloudKey=enc:"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("Site-Key.2024"), std::string::npos);
    // A second start reads the protected key back into the field.
    TForm1& again = start();
    EXPECT_EQ(again.cloudPage->CloudKey->text(), "Site-Key.2024");
    // Without the key the download asks the open namespace, where the file was never stored, so
    // M41 follows.
    again.cloudPage->CloudKey->clear();
    again.IMEICLOUD->setText("350000000000011");
    again.DownloadConfigButtonClick();
    ASSERT_TRUE(shows(again.GetMessageA(41))) << "the open namespace holds none of it";
}

TEST_F(WindowNetTest, NotexistsShowsM41AndLoadsNothing)
{
    // Index 2 and the default config path are the state that must survive a download of an unknown
    // IMEI.
    TForm1& f = start();
    rs485()->setCurrentIndex(2);
    f.IMEICLOUD->setText("350000000000099");
    f.DownloadConfigButtonClick();
    ASSERT_TRUE(shows(f.GetMessageA(41)));
    EXPECT_EQ(rs485()->currentIndex(), 2);
    EXPECT_EQ(f.configPath(), "default.fcg");
    EXPECT_FALSE(std::filesystem::exists(home->file("temp.fcg")));
}

TEST_F(WindowNetTest, TheImeiFieldTakesDigitsOnlyAndAnEmptyOneAsksForIt)
{
    TForm1& f = start();
    f.IMEICLOUD->clear();
    // Non-digits are dropped while typing: "35#0a1/2" becomes "35012".
    QTest::keyClicks(f.IMEICLOUD, "35#0a1/2");
    EXPECT_EQ(f.IMEICLOUD->text(), "35012");
    // Seventeen more digits after five are cut at 15 characters in all.
    QTest::keyClicks(f.IMEICLOUD, "12345678901234567");
    EXPECT_EQ(f.IMEICLOUD->text().size(), 15);

    f.IMEICLOUD->clear();
    // Both buttons are driven through member-function pointers, with the message dismissed before
    // each, so each refusal is checked on its own.
    for (auto click : {&TForm1::UploadConfigButtonClick, &TForm1::DownloadConfigButtonClick}) {
        f.OKMESClick();
        (f.*click)();
        EXPECT_EQ(panelMessage(), "Поле ввода пустое");
        EXPECT_FALSE(f.cloudHost().busy());
    }
    // A text put there by other means than typing is still refused before a request.
    f.IMEICLOUD->setText("35#1");
    f.UploadConfigButtonClick();
    EXPECT_TRUE(panelMessage().contains("только цифры")) << panelMessage().toStdString();
    EXPECT_FALSE(f.cloudHost().busy());
    // No file reached the server's configs folder from any of the refused attempts.
    EXPECT_TRUE(std::filesystem::is_empty(serverHome.file("configs")));
}

TEST_F(WindowNetTest, AFirmwareOfferAppearsOnlyForANewerBuild)
{
    // One build above the modem's 3.7.12 is offered; the same build is not.
    const struct {
        const char* file;
        bool offered;
    } rows[] = {{"KMX_fw3_0007.0013.bin", true}, {"KMX_fw3_0007.0012.bin", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        // The firmware folder is recreated each round so the server holds only that row's file.
        std::filesystem::remove_all(serverHome.file("firmware"));
        std::filesystem::create_directories(serverHome.file("firmware"));
        publish(std::string("firmware/") + row.file,
                firmware_samples::firmwareBytes({.hardware = 0x0A}));
        TForm1& f = start();
        // The firmware page is shown so that a build that is not newer reports M40 instead of
        // staying silent.
        f.SelectPage(2);
        modemAt3_7_12();
        ASSERT_TRUE(
            settle([&] { return !f.Panel32->isHidden() || panelMessage() == f.GetMessageA(40); }));
        // The panel's name label is filled with the server's file in both rows, whether or not the
        // panel is shown.
        EXPECT_EQ(f.Panel32->Label429->text(), row.file);
        EXPECT_EQ(!f.Panel32->isHidden(), row.offered);
        // Not newer: M40, as the firmware page is the one shown.
        EXPECT_EQ(panelMessage() == f.GetMessageA(40), !row.offered);
        if (row.offered) {
            EXPECT_EQ(f.Panel32->offer(), OfferPanel::FirmwareOffer);
            EXPECT_EQ(f.Panel32->Label430->text(),
                      QString("На сервере доступна новая версия прошивки. Хотите скачать?") +
                          KMX_PUBLISHER_KEY_NOTE);
            EXPECT_EQ(f.Panel32->action(), OfferPanel::DownloadAndUpdate);
            // Image4 dismisses the offer without downloading.
            emit f.Panel32->Image4->clicked();
            EXPECT_TRUE(f.Panel32->isHidden());
        }
        // Each row ends by destroying the window, so the next start() builds a new one against the
        // republished folder.
        form.reset();
    }
}

TEST_F(WindowNetTest, NotNewerOnAnotherPageShowsNothing)
{
    publish("firmware/KMX_fw3_0007.0012.bin", firmware_samples::firmwareBytes({.hardware = 0x0A}));
    TForm1& f = start();
    // On a page other than the firmware page, a build that is not newer shows neither the offer
    // nor M40.
    f.SelectPage(1);
    modemAt3_7_12();
    ASSERT_TRUE(
        settle([&] { return f.updateHost().query().mode() == net::UpdateQuery::Mode::None; }));
    EXPECT_EQ(f.Panel32->Label429->text(), "KMX_fw3_0007.0012.bin");
    EXPECT_TRUE(f.Panel32->isHidden());
    EXPECT_EQ(panelMessage(), "");
}

TEST_F(WindowNetTest, AnUnansweredQuestionEndsAfterTenSearchTicks)
{
    // The listener accepts connections but no code answers them, so the question stays open until
    // the window gives up.
    QTcpServer silent; // takes the connection and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    useServer(silent.serverPort(), silent.serverPort());
    // showWindow and not start(), which would wait for the question to end.
    TForm1& f = showWindow();
    net::UpdateQuery& query = f.updateHost().query();
    ASSERT_EQ(query.mode(), net::UpdateQuery::Mode::Configurator);
    ASSERT_TRUE(settle([&] { return silent.hasPendingConnections(); }));
    // Nine search ticks leave the question open; the tenth ends it.
    for (int tick = 0; tick < 9; ++tick)
        f.Find_deviceTimer();
    EXPECT_NE(query.mode(), net::UpdateQuery::Mode::None);
    f.Find_deviceTimer();
    EXPECT_EQ(query.mode(), net::UpdateQuery::Mode::None);
    EXPECT_EQ(panelMessage(), "") << "the time-out is silent";
}

// A configurator release: a script that leaves a mark when it is started.
std::string releaseScript(const std::string& mark)
{
    // The mark's path is in single quotes so the shell takes a path with spaces as one word.
    return "#!/bin/sh\necho started > '" + mark + "'\n";
}

TEST_F(WindowNetTest, AReleaseIsStartedOnlyWithTheRightSignature)
{
    // The server offers what its key verifies; the configurator starts only what its own
    // key verifies.
    const release::KeyPair other = release::generateKeyPair();
    // The server always signs with serverKeys; each row changes only the key the configurator
    // checks with.
    const struct {
        const char* what;
        const release::KeyPair* configuratorKey;
        bool started;
    } rows[] = {{"signed", &serverKeys, true}, {"signed by another key", &other, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string mark = downloads.file("started");
        // The mark and the releases folder are cleared each round, so a mark found can only come
        // from this round's start.
        std::filesystem::remove(mark);
        std::filesystem::remove_all(serverHome.file("releases"));
        std::filesystem::create_directories(serverHome.file("releases"));
        const std::string name = "ConfiguratorKMX_v99.0.0.0.run";
        const std::string script = releaseScript(mark);
        publish("releases/" + name, script);
        // showWindow, not start(): the configurator offer is the answer to the start-up question,
        // which is awaited below instead.
        TForm1& f = showWindow();
        // Both are set on the update host before the offer is accepted.
        f.updateHost().publisherKey = row.configuratorKey->publicKey;
        f.updateHost().downloadsFolder = QString::fromStdString(downloads.path());
        ASSERT_TRUE(settle([&] { return !f.Panel32->isHidden(); }));
        EXPECT_EQ(f.Panel32->Label429->text(), QString::fromStdString(name));
        EXPECT_EQ(f.Panel32->offer(), OfferPanel::ConfiguratorOffer);

        f.Panel32->Button29->click();
        // The two outcomes: the window hides for the started release, or a message explains why it
        // did not start.
        ASSERT_TRUE(settle([&] { return f.isHidden() || !panelMessage().isEmpty(); }));
        EXPECT_EQ(readFile(downloads.file(name)), script) << "the release stays downloaded";
        if (row.started) {
            EXPECT_TRUE(f.isHidden()) << "the window closes for the new program";
            EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(mark); }));
        } else {
            EXPECT_FALSE(f.isHidden());
            EXPECT_TRUE(panelMessage().contains("не запущена")) << panelMessage().toStdString();
            EXPECT_TRUE(panelMessage().contains(QString::fromStdString(downloads.path())));
            EXPECT_FALSE(std::filesystem::exists(mark));
        }
        EXPECT_TRUE(f.Panel32->isHidden());
        form.reset();
    }
}

TEST_F(WindowNetTest, DownloadedFirmwareWhoseSignatureFailsIsNotFlashed)
{
    // The server's key signed it; this configurator trusts another publisher.
    const std::string name = "KMX_fw3_0007.0013.bin";
    const std::string firmware = firmware_samples::firmwareBytes({.hardware = 0x0A});
    publish("firmware/" + name, firmware);
    TForm1& f = start();
    // A fresh key the server never signed with, so the downloaded firmware fails its check.
    f.updateHost().publisherKey = release::generateKeyPair().publicKey;
    f.updateHost().downloadsFolder = QString::fromStdString(downloads.path());
    modemAt3_7_12();
    ASSERT_TRUE(settle([&] { return !f.Panel32->isHidden(); }));
    ASSERT_EQ(f.Panel32->action(), OfferPanel::DownloadAndUpdate);
    f.Panel32->Button29->click();
    ASSERT_TRUE(settle([&] { return panelMessage().contains("не установлена"); }))
        << panelMessage().toStdString();
    // In the language in use, as the rest of the message.
    EXPECT_TRUE(panelMessage().contains("Прошивка не установлена: подпись недействительна"))
        << panelMessage().toStdString();
    EXPECT_TRUE(panelMessage().contains(QString::fromStdString(downloads.path())));
    EXPECT_EQ(readFile(downloads.file(name)), firmware) << "it stays in the downloads folder";
    // A failed check leaves the firmware unflashed, the firmware page unselected and no file
    // opened there.
    EXPECT_FALSE(f.firmware().flashing());
    EXPECT_NE(f.ActivePageIndex(), 2);
    EXPECT_TRUE(f.firmwarePage->Firmware_name->text().isEmpty()) << "not even opened";
}

TEST_F(WindowNetTest, DownloadOnlyNamesTheFolderAndAMissingFileHidesTheOffer)
{
    publish("firmware/KMX_fw3_0007.0013.bin", firmware_samples::firmwareBytes({.hardware = 0x0A}));
    TForm1& f = start();
    f.updateHost().downloadsFolder = QString::fromStdString(downloads.path());
    f.updateHost().publisherKey = serverKeys.publicKey;
    modemAt3_7_12();
    ASSERT_TRUE(settle([&] { return !f.Panel32->isHidden(); }));
    // Choosing DownloadOnly in the radio group turns the same button into a plain download.
    f.Panel32->RzRadioGroup1->setItemIndex(OfferPanel::DownloadOnly);
    f.Button29Click();
    // The message is M35, the file name, M36 and the downloads folder, joined by single spaces.
    ASSERT_TRUE(shows(f.GetMessageA(35) + " KMX_fw3_0007.0013.bin " + f.GetMessageA(36) + " " +
                      QString::fromStdString(downloads.path())));
    EXPECT_EQ(readFile(downloads.file("KMX_fw3_0007.0013.bin")),
              firmware_samples::firmwareBytes({.hardware = 0x0A}));
    EXPECT_TRUE(f.Panel32->isHidden());
    EXPECT_EQ(f.Panel32->Label431->text(), f.GetMessageA(43));
    EXPECT_EQ(f.Panel32->RzProgressBar3->value(), 100);
    // A download alone does not mark the firmware as validated.
    EXPECT_FALSE(f.firmwareValidated()) << "only downloaded";

    // The file went from the server meanwhile: M60, the offer hidden.
    f.OKMESClick();
    // The file is removed from the server and the panel shown by hand, so the same offer is
    // accepted for a file no longer there.
    std::filesystem::remove(serverHome.file("firmware/KMX_fw3_0007.0013.bin"));
    f.Panel32->show();
    f.Button29Click();
    ASSERT_TRUE(shows(f.GetMessageA(60)));
    EXPECT_TRUE(f.Panel32->isHidden());
}

// With the simulated modem on a pseudo-terminal.
class WindowNetModemTest : public WindowNetTest
{
protected:
    // Starts the modem and declares its port; the window finds it.
    TForm1& startWithModem(QStringList args = {})
    {
        // The modem runs as its own process; a fixture that never calls this leaves modem empty.
        modem = std::make_unique<SimModemProcess>("", args);
        EXPECT_TRUE(modem->ready());
        // KMX_PORTS declares the modem's pseudo-terminal under a USB description as
        // "path=description", so the window finds it as a port.
        qputenv("KMX_PORTS", QByteArray::fromStdString(modem->portPath() +
                                                       "=STMicroelectronics Virtual COM Port"));
        TForm1& f = start();
        // Up to 30 s for the first monitoring record, longer than settle's default.
        EXPECT_TRUE(settle([&] { return f.monitoringRecordsShown() > 0; }, 30000));
        return f;
    }
    void TearDown() override
    {
        WindowNetTest::TearDown();
        // The modem process ends only after the window is torn down.
        modem.reset();
    }
    std::unique_ptr<SimModemProcess> modem;
};

TEST_F(WindowNetModemTest, WithAutoSendConfigASuccessfulWriteIsUploadedUnderTheImei)
{
    // The simulated modem reports this IMEI, which its monitoring record puts into the IMEI field.
    TForm1& f = startWithModem({"--imei", "350000000000042"});
    ASSERT_EQ(f.IMEICLOUD->text(), "350000000000042") << "filled from the monitoring record";
    f.AutoSendConfig->setChecked(true);
    rs485()->setCurrentIndex(3);
    // MenuImageClick(6) writes the configuration to the modem; with AutoSendConfig on, the write
    // is followed by an upload, whose M44 is awaited.
    f.MenuImageClick(6);
    ASSERT_TRUE(shows(f.GetMessageA(44)));
    const std::string stored = readFile(serverHome.file("configs/350000000000042.fcg"));
    EXPECT_EQ(stored, readFile(home->file("temp.fcg")));

    // Unchecked, a write stays on the modem.
    std::filesystem::remove(serverHome.file("configs/350000000000042.fcg"));
    f.AutoSendConfig->setChecked(false);
    f.OKMESClick();
    f.MenuImageClick(6);
    // The message after a write names the backup made before it.
    ASSERT_TRUE(settle([&] { return panelMessage().startsWith(f.GetMessageA(7) + "\n"); }))
        << panelMessage().toStdString();
    EXPECT_TRUE(panelMessage().contains("/Backups/350000000000042_"));
    EXPECT_FALSE(f.cloudHost().busy());
    EXPECT_FALSE(std::filesystem::exists(serverHome.file("configs/350000000000042.fcg")));
}

TEST_F(WindowNetModemTest, DownloadAndUpdateFlashesTheOfferedFirmwareIntoTheModem)
{
    // The modem runs 3.2024.117; the server holds 3.2024.118 for its family.
    std::string firmware = firmware_samples::firmwareBytes({.hardware = 0x1A, .imageSize = 3000});
    // The sample image is changed in place before publishing, so the bytes the modem saves must
    // equal these patched bytes, not the unpatched sample.
    auto* p = reinterpret_cast<std::uint8_t*>(firmware.data());
    p[5] = 3;
    putLe16(p + 20, 2024);
    putLe16(p + 22, 118);
    p[24] = 1;
    const std::string name = "KMX_fw3_2024.0118.bin";
    publish("firmware/" + name, firmware);
    const std::string saved = downloads.file("flashed.bin");
    // The modem saves what it is flashed with to this file, which is compared below.
    TForm1& f = startWithModem({"--save-firmware", QString::fromStdString(saved)});
    f.updateHost().downloadsFolder = QString::fromStdString(downloads.path());
    f.updateHost().publisherKey = serverKeys.publicKey;
    // No modemAt3_7_12 here: the modem's own first record asks the firmware question.
    ASSERT_TRUE(settle([&] { return !f.Panel32->isHidden(); }))
        << "asked on the connection's first monitoring record";
    EXPECT_EQ(f.Panel32->Label429->text(), QString::fromStdString(name));
    ASSERT_EQ(f.Panel32->action(), OfferPanel::DownloadAndUpdate);

    f.Panel32->Button29->click();
    // Accepting switches to the firmware page and starts flashing the downloaded file.
    ASSERT_TRUE(settle([&] { return f.ActivePageIndex() == 2 && f.firmware().flashing(); }));
    EXPECT_EQ(f.firmwarePage->Firmware_name->text(), QString::fromStdString(downloads.file(name)));
    EXPECT_TRUE(f.Panel32->isHidden());
    ASSERT_TRUE(shows(f.GetMessageA(9))) << "flashed through the bootloader";
    EXPECT_EQ(readFile(saved), firmware);
    // Back in its application, the modem reports the new version.
    ASSERT_TRUE(settle(
        [&] {
            // Waits, up to 30 s, for the modem to reconnect with a record whose third version part
            // is 118.
            const auto& r = f.lastMonitoringRecord();
            return f.deviceLink().state().connected && r && r->version[2] == 118;
        },
        30000));
}

} // namespace
} // namespace kmx::test
