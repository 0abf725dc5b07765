// The remote page of the window with a simulated modem dialing in over TCP: the port opened
// with Button1, the modem identified and named in the caption bar and the state line, a write
// asked about first, its hang-up closing the port; the field of who may call. With
// KMX_SCREENSHOT_DIR set, the page is saved in its states and the write's question box in both
// languages.
#include "windowfixture.h"

#include "captionbar.h"
#include "limitedit.h"
#include "linkhost.h"
#include "messagepanel.h"
#include "picturelabel.h"
#include "remotepage.h"

#include "common/inifile.h"
#include "common/tests/eventloopkit.h"
#include "configurator/devicelink/device_texts.h"
#include "configurator/net/remote/tests/dialing_modem.h"
#include "configurator/shell/lang/language_file.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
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
    // The question box as the window shows it, saved beside the page's shots.
    static void shotBox(QWidget* parent, const QString& text, const QString& name)
    {
        const QByteArray dir = qgetenv("KMX_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        const auto box = WindowDialogs::questionBox(parent, text);
        box->show();
        QApplication::processEvents();
        box->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
    QString text(const char* section, const char* key) const
    {
        return QString::fromStdString(
            LanguageFile(home->file("lang_rq37.lng"), form->language().toStdString())
                .GetString(section, key));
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
    // The state names the caller and its model, and the IMEI once its record has come.
    const QString caller = QString("127.0.0.1:%1, ").arg(modem.socket.localPort()) +
                           QString::fromStdString(TypeDeviceToString(0x1A));
    EXPECT_EQ(state(), M(45) + ", IP:" + caller);
    EXPECT_TRUE(caption().startsWith("127.0.0.1: ")) << caption().toStdString();
    EXPECT_TRUE(caption().contains("KMX")) << caption().toStdString();
    // The monitoring page names the modem by its address too.
    QTRY_VERIFY_WITH_TIMEOUT(f.monitoringRecordsShown() > 0, 30000);
    EXPECT_TRUE(caption().startsWith("127.0.0.1: ")) << caption().toStdString();
    EXPECT_EQ(state(), M(45) + ", IP:" + caller + ", IMEI 866104058312345");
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

TEST_F(WindowRemoteTest, AWriteToAModemThatDialedInIsAskedAboutNamingItsImeiAndNoSendsNothing)
{
    const struct {
        bool english;
        const char* imei; // empty: the modem reports none
    } rows[] = {{false, "866104058312345"}, {true, "866104058312345"}, {false, ""}, {true, ""}};
    for (const auto& row : rows) {
        const QString lang = row.english ? "en" : "ru";
        const QString kind = *row.imei ? "" : "_noimei";
        SCOPED_TRACE((lang + kind).toStdString());
        questions.clear();
        questionAnswer = false;
        TForm1& f = showWindow();
        if (row.english)
            f.LangImageClick();
        form->dialogs.question = [&](const QString& text) {
            questions << text;
            shotBox(form.get(), text, "remote_write_question_" + lang + kind);
            return questionAnswer;
        };
        const quint16 port = freePort();
        f.remotePage->RconfPort->setText(QString::number(port));
        f.remotePage->Button1->click();
        sim::ModemState modemState = sim::ModemState::fresh();
        modemState.identity.imei = row.imei;
        DialingModem modem(100, std::move(modemState));
        modem.dial(port);
        QTRY_VERIFY_WITH_TIMEOUT(f.monitoringRecordsShown() > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(state().contains(QString::fromStdString(TypeDeviceToString(0x1A))),
                                 30000);
        EXPECT_EQ(state().contains("IMEI"), *row.imei != 0) << state().toStdString();
        shot(("remote_identified_" + lang + kind).toUtf8().constData());

        // No: nothing of the write goes out, not even the backup read before it.
        modem.requests.clear();
        f.MenuImageClick(6);
        ASSERT_EQ(questions.size(), 1);
        const QString endpoint = QString("127.0.0.1:%1").arg(modem.socket.localPort());
        EXPECT_TRUE(questions[0].contains(endpoint)) << questions[0].toStdString();
        EXPECT_TRUE(questions[0].endsWith(text("Remote", "WriteQuestion")))
            << questions[0].toStdString();
        if (*row.imei)
            EXPECT_TRUE(questions[0].contains("IMEI 866104058312345"))
                << questions[0].toStdString();
        else
            EXPECT_TRUE(questions[0].startsWith(text("Remote", "NoImei").left(20)))
                << questions[0].toStdString();
        EXPECT_EQ(panelMessage(), text("Remote", "Cancelled"));
        // The poll goes on; by its next request anything the write sent would have come first.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::count(modem.requests.begin(), modem.requests.end(), 0x22) >= 1, 30000);
        for (const std::uint8_t code : modem.requests)
            EXPECT_TRUE(code == 0x22 || code == 0x29) << int(code);

        // Yes: the write goes, asked about once.
        if (row.english) {
            questionAnswer = true;
            f.MenuImageClick(6);
            QTRY_VERIFY_WITH_TIMEOUT(panelMessage().startsWith(M(7)), 30000);
            EXPECT_EQ(questions.size(), 2);
            EXPECT_NE(std::find(modem.requests.begin(), modem.requests.end(), 0x21),
                      modem.requests.end());
        }
        modem.hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(f.remotePage->buttonTag(), 0, 30000);
        form.reset();
    }
}

TEST_F(WindowRemoteTest, WhoMayCallIsCheckedSavedReadBackAndHeld)
{
    TForm1& f = showWindow();
    QLineEdit* field = f.remotePage->RemoteAllow;
    auto saved = [this] {
        return IniFile(settingsFile().toStdString()).readString("Settings", "RemoteAllow");
    };
    field->setText(" 10.1.0.0/16, 192.0.2.7 ");
    emit field->editingFinished();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(field->text(), "10.1.0.0/16,192.0.2.7");
    EXPECT_EQ(saved(), "10.1.0.0/16,192.0.2.7");

    // A bad entry is named; nothing is saved, the text stays to be mended, the port stays shut.
    const char* bad[] = {"10.0.0.0/33", "host.example", "192.0.2.300", "10.1.0.0/16;fe80::/129"};
    for (const char* entry : bad) {
        errors.clear();
        field->setText(QString("192.0.2.0/24, ") + entry);
        emit field->editingFinished();
        ASSERT_EQ(errors.size(), 1) << entry;
        EXPECT_TRUE(errors[0].contains(QString("«") + QString(entry).section(';', -1) + "»"))
            << errors[0].toStdString();
        EXPECT_EQ(field->text(), QString("192.0.2.0/24, ") + entry);
        EXPECT_EQ(saved(), "10.1.0.0/16,192.0.2.7");
    }
    errors.clear();
    f.remotePage->RconfPort->setText(QString::number(freePort()));
    f.remotePage->Button1->click();
    EXPECT_EQ(f.remotePage->buttonTag(), 0);
    EXPECT_EQ(errors.size(), 1);
    f.close();
    EXPECT_EQ(saved(), "10.1.0.0/16,192.0.2.7") << "closing keeps a bad list out too";

    // Read back at the next start, and held: a caller from elsewhere is turned away.
    form.reset();
    TForm1& g = showWindow();
    EXPECT_EQ(g.remotePage->RemoteAllow->text(), "10.1.0.0/16,192.0.2.7");
    const quint16 port = freePort();
    g.remotePage->RconfPort->setText(QString::number(port));
    g.remotePage->Button1->click();
    ASSERT_EQ(g.remotePage->buttonTag(), 1);
    DialingModem modem(100);
    modem.dial(port);
    QTRY_VERIFY_WITH_TIMEOUT(
        readLog(home->path() + "/Log").find("127.0.0.1 отклонён") != std::string::npos, 30000);
    EXPECT_EQ(state(), M(20));
}

} // namespace
} // namespace kmx::test
