// The dispatcher window offscreen against the real Server_KMX with simulated field
// modems, the real pair tool and a settings file in a temporary folder.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include "common/inifile.h"
#include "desktop/formfont.h"
#include "dispatcher/session/tcpserverlink.h"
#include "form1.h"
#include "livekit.h"

using namespace kmx;
using namespace kmx::disp;
using namespace kmx::disp::test;

namespace
{

// The real TCP link, with what the window sends recorded.
class RecordingLink : public TcpServerLink
{
public:
    // Counts connection attempts so tests can tell a retry on an open connection from a new
    // connection.
    void open(const QString& host, quint16 port) override
    {
        ++opens;
        TcpServerLink::open(host, port);
    }
    void send(const Bytes& bytes) override
    {
        // Recorded before it is passed on, so even requests the socket fails to deliver are seen.
        sent.push_back(bytes);
        TcpServerLink::send(bytes);
    }
    // Selects the recorded requests whose header command byte equals `code`.
    std::vector<Bytes> of(DispatcherCommand code) const
    {
        std::vector<Bytes> out;
        for (const Bytes& b : sent)
            if (b[DispatcherHeader::kCommandOffset] == static_cast<std::uint8_t>(code))
                out.push_back(b);
        return out;
    }
    int opens = 0;
    std::vector<Bytes> sent;
};

struct Window : ::testing::Test {
    // One QApplication serves the whole process; argc and argv are static because Qt keeps
    // referring to them while the application lives.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "window_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }

    kmx::test::TempDir home, appData, comDir;
    RecordingLink link;
    std::unique_ptr<TForm1> form;
    QStringList boxes;

    void SetUp() override
    {
        // Set before the form exists, so the window and the tools it starts use the test's COM
        // folder.
        qputenv("KMX_COMDIR", QByteArray::fromStdString(comDir.path()));
        QDir().mkpath(QString::fromStdString(home.file("com0com")));
        // The real pair tool is linked into the home's com0com folder, where the form looks for
        // it.
        ASSERT_TRUE(QFile::link(program("com0com/setupc"),
                                QString::fromStdString(home.file("com0com/setupc"))));
        form = std::make_unique<TForm1>(QString::fromStdString(home.path()), &link,
                                        std::make_unique<ConsoleSettings>(settingsPath()));
        form->messageBox = [this](TForm1::BoxKind, const QString& t) { boxes << t; };
        // The timer is stopped so polling happens only when a test calls Timer1Timer.
        form->Timer1->stop(); // the tests tick it themselves
        // Shown so that the isVisible checks reflect the window's own logic.
        form->show();
    }
    void TearDown() override
    {
        // The form goes first, then the COM7 and COM15 pairs a test may have created are removed;
        // this runs after every test, with or without pairs.
        form.reset();
        for (const char* pair : {"PortName=COM7", "PortName=COM15"}) {
            QProcess remove;
            remove.setStandardOutputFile(QProcess::nullDevice());
            remove.start(program("com0com/setupc"), {"remove", pair});
            remove.waitForFinished(10000);
        }
    }
    QString settingsPath() const { return QString::fromStdString(appData.file("dispconfig.cfg")); }
    bool waitBox(const QString& text)
    {
        return waitUntil([&] { return boxes.contains(text); });
    }
    // Logs in to `s` and waits for the listing and the server settings.
    void logIn(const LiveServer& s)
    {
        form->SADR->setText("127.0.0.1");
        form->SPORT->setText(QString::number(s.dispatcherPort));
        bool listed = false;
        // The listing may finish before the server settings arrive, so the wait also needs MPORT
        // filled from those settings.
        QObject::connect(&form->session(), &ConsoleSession::listingFinished, form.get(),
                         [&] { listed = true; });
        form->Button1Click();
        ASSERT_TRUE(waitUntil([&] { return listed && !form->MPORT->text().isEmpty(); }))
            << boxes.join('|').toStdString();
    }
    // Reads the session's model, where row 0 holds the column titles and row n is widget row n -
    // 1.
    QString cell(int row, int column) const { return form->session().table().cell(row, column); }
};

} // namespace

TEST_F(Window, LogsInWithTheDefaultsListsThreeModemsThenPollsTheirState)
{
    LiveServer s("tcpmin=30000\r\ntcpmax=30100\r\n");
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.connectModems(3, "860000000000001"));

    // First start without a settings file.
    EXPECT_EQ(form->SADR->text(), "");
    // Without a settings file the fields show the defaults, with an empty address.
    EXPECT_EQ(form->SPORT->text(), "10301");
    EXPECT_EQ(form->SLOGIN->text(), "admin");
    EXPECT_EQ(form->SPASS->text(), "pelun");
    EXPECT_TRUE(form->Autent->isVisible());
    EXPECT_FALSE(form->RzPageControl1->isEnabled());
    form->Button1Click();
    // The empty address is refused before any connection is opened.
    EXPECT_EQ(boxes, QStringList{"Заполните поля"});
    EXPECT_EQ(link.opens, 0);

    // Ticks while the list is still arriving ask for nothing.
    QObject::connect(&form->session(), &ConsoleSession::rowChanged, form.get(),
                     [this](int) { form->Timer1Timer(); });
    logIn(s);
    QObject::disconnect(&form->session(), &ConsoleSession::rowChanged, form.get(), nullptr);
    EXPECT_TRUE(form->RzPageControl1->isEnabled());
    EXPECT_FALSE(form->Autent->isVisible());
    const auto params = link.of(DispatcherCommand::GetModemParams);
    // Three modems give four listing requests, the last answered by the end marker.
    ASSERT_EQ(params.size(), 4u);
    for (std::uint16_t i = 0; i < 4; ++i)
        EXPECT_EQ(getLe16(&params[i][12]), i);
    EXPECT_TRUE(link.of(DispatcherCommand::GetModemState).empty())
        << "a tick before the last row is filled polls nothing";
    EXPECT_TRUE(form->session().pollingOn());
    // The widget shows only data rows, so item(2, 1) is model row 3.
    ASSERT_EQ(form->ModemsList->rowCount(), 3);
    EXPECT_EQ(form->ModemsList->item(2, 1)->text(), "860000000000003");
    EXPECT_EQ(form->ModemsList->horizontalHeaderItem(13)->text(), "Last message");
    EXPECT_EQ(form->TCPMIN->text(), "30000");
    EXPECT_EQ(form->MPORT->text(), QString::number(s.modemPort));
    EXPECT_FALSE(form->COMPORT->isVisible());
    EXPECT_FALSE(form->COMPORT->text().isEmpty());

    // One tick walks all three rows, ending with row 3's state.
    form->Timer1Timer();
    ASSERT_TRUE(waitUntil([&] { return cell(3, ModemTable::State) == "1"; }));
    EXPECT_EQ(link.of(DispatcherCommand::GetModemState).size(), 3u) << "one request per row";
    EXPECT_EQ(cell(1, ModemTable::RemoteIp), "127.0.0.1");
    EXPECT_EQ(cell(2, ModemTable::Csq), "17");
    EXPECT_TRUE(QRegularExpression("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(cell(3, ModemTable::LastMessage))
                    .hasMatch());

    // The modems go away: their state answers have status 255 and empty the live columns.
    s.stopModems();
    // Ticks repeat until the servers' status 255 answers have emptied the live columns.
    ASSERT_TRUE(waitUntil([&] {
        form->Timer1Timer();
        return cell(1, ModemTable::RemoteIp).isEmpty() && cell(3, ModemTable::State).isEmpty();
    }));
    for (int c = ModemTable::RemoteIp; c <= ModemTable::LastMessage; ++c)
        EXPECT_EQ(cell(2, c), "");
    EXPECT_EQ(cell(2, ModemTable::Imei), "860000000000002") << "the listing stays";
    // No box appeared after the first refusal.
    EXPECT_EQ(boxes, QStringList{"Заполните поля"});
}

TEST_F(Window, WrongLoginAndPasswordThenASecondLoginOnTheSameConnectionWithNoModems)
{
    LiveServer s;
    ASSERT_TRUE(s.start());
    form->SADR->setText("127.0.0.1");
    form->SPORT->setText(QString::number(s.dispatcherPort));
    form->SLOGIN->setText("Admin");
    form->Button1Click();
    // Each refused login is reported in a box and the login panel stays visible.
    ASSERT_TRUE(waitBox("Не правильно указан логин"));
    form->SLOGIN->setText("admin");
    form->SPASS->setText("pelun1");
    form->Button1Click();
    ASSERT_TRUE(waitBox("Не правильно указан пароль"));
    EXPECT_TRUE(form->Autent->isVisible());
    form->SPASS->setText("pelun");
    logIn(s);
    // Both refused attempts and the final login share one connection.
    EXPECT_EQ(link.opens, 1) << "the retries used the open connection";

    // No modems: one data row, and the ticks never poll.
    EXPECT_EQ(form->ModemsList->rowCount(), 1);
    form->Timer1Timer();
    form->Timer1Timer();
    EXPECT_TRUE(link.of(DispatcherCommand::GetModemState).empty());
    EXPECT_FALSE(form->session().pollingOn());
}

TEST_F(Window, PairsAreCreatedAndAModemChangeIsWrittenAndDropsTheModem)
{
    LiveServer s("tcpmin=30000\r\ntcpmax=30100\r\n");
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.connectModems(3, "860000000000001"));
    logIn(s);

    // Button6Click switches to the COM-pair page, index 2.
    form->Button6Click();
    EXPECT_EQ(form->RzPageControl1->currentIndex(), 2);
    form->Button7Click();
    // No port number is given yet, so no pair is created.
    EXPECT_EQ(boxes.last(), "Вы не указали номер порта");
    for (const char* n : {"7", "15"}) {
        form->Edit1->setText(n);
        form->Button7Click();
        EXPECT_EQ(boxes.last(), "Установка пары ком портов завершена!");
    }
    QStringList listed = form->Memo1->toPlainText().split('\n');
    listed.sort();
    // Sorted because the tool's listing order is not fixed.
    EXPECT_EQ(listed, (QStringList{"COM15 <-> COM15S", "COM7 <-> COM7S"}));
    // "Создать" on a working pair leaves it alone (a bridge may be using it) and says so.
    const QString pairBefore =
        QFileInfo(QString::fromStdString(comDir.file("COM7S"))).symLinkTarget();
    form->Memo1->clear();
    form->Edit1->setText("7");
    form->Button7Click();
    EXPECT_EQ(boxes.last(), "Пара COM7 / COM7S уже есть в системе, она оставлена как есть");
    // The existing pair's link target is unchanged, so a bridge using it is not disturbed.
    EXPECT_EQ(QFileInfo(QString::fromStdString(comDir.file("COM7S"))).symLinkTarget(), pairBefore);
    EXPECT_EQ(form->Memo1->toPlainText().split('\n').size(), 2) << "the list is shown again";
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(comDir.file("COM7S"))));

    form->RzPageControl1->setCurrentIndex(0);
    form->ModemsList->setCurrentCell(1, 1);
    form->ModemsListDblClick();
    ASSERT_TRUE(form->PMODEM->isVisible());
    // Widget row 1 is model row 2, the modem "...002".
    EXPECT_EQ(form->selectedRow(), 2);
    ASSERT_EQ(form->COMS->count(), 2);
    form->COMS->setCurrentIndex(form->COMS->findText("COM15 <-> COM15S"));
    form->COMSChange();
    // Choosing the COM15 pair fills the COM number 15 into the hidden field.
    EXPECT_EQ(form->ECOMPORT->text(), "15");
    // An empty entry plus the two other modems; the selected modem is not offered as its own
    // target.
    ASSERT_EQ(form->CBTOMODEM->count(), 3);
    EXPECT_EQ(form->CBTOMODEM->itemText(1), "860000000000001");
    EXPECT_EQ(form->CBTOMODEM->itemText(2), "860000000000003");
    EXPECT_EQ(form->CBTOMODEM->currentIndex(), 0);

    form->ETCPPORT->setText("30101");
    form->Button2Click();
    EXPECT_EQ(boxes.last(), "Значение порта должно быть в диапазоне 30000-30100");
    // A refused value keeps the panel open and sends nothing.
    EXPECT_TRUE(form->PMODEM->isVisible());
    EXPECT_TRUE(link.of(DispatcherCommand::SetModemParams).empty());

    form->ETCPPORT->setText("30100");
    form->CBTOMODEM->setCurrentIndex(2);
    form->Button2Click();
    EXPECT_FALSE(form->PMODEM->isVisible());
    ASSERT_TRUE(waitBox("Параметры модема изменены"));
    const IniFile ini(s.iniPath());
    // The server wrote the change into its settings section for that IMEI.
    EXPECT_EQ(ini.readInteger("Modem860000000000002", "tcpport", 0), 30100);
    EXPECT_EQ(ini.readInteger("Modem860000000000002", "comport", 0), 15);
    EXPECT_EQ(ini.readString("Modem860000000000002", "tomodem"), "860000000000003");
    // The server's log shows that the changed modem's parameters were reset.
    EXPECT_TRUE(s.waitLog("860000000000002 : сброс параметров по умолчанию"));
    EXPECT_EQ(cell(2, ModemTable::TcpPort), "30100");

    // The connection ends while the panel is open: it closes, and nothing typed into it
    // afterwards goes anywhere unseen.
    form->ModemsListDblClick();
    ASSERT_TRUE(form->PMODEM->isVisible());
    // Closing the session while the panel is open must close the panel with the disconnection box.
    form->session().close();
    ASSERT_TRUE(waitBox("Соединение прервано"));
    EXPECT_FALSE(form->PMODEM->isVisible());
    const auto sent = link.of(DispatcherCommand::SetModemParams).size();
    form->ETCPPORT->setText("30099");
    form->Button2Click();
    EXPECT_EQ(boxes.last(), "Нет соединения с сервером: ничего не отправлено");
    // The Button2Click after the drop sends nothing and leaves the row at the confirmed 30100.
    EXPECT_EQ(link.of(DispatcherCommand::SetModemParams).size(), sent);
    EXPECT_EQ(cell(2, ModemTable::TcpPort), "30100");
}

TEST_F(Window, ServerSettingsMoveThePortsAndTheLoginPanelFollows)
{
    LiveServer s;
    ASSERT_TRUE(s.start());
    logIn(s);
    form->DPORT->setText(form->MPORT->text());
    form->Button3Click();
    // The same port for modems and dispatcher is refused.
    EXPECT_EQ(boxes.last(), "Порт модемов и диспетчера не может быть одним!");
    form->CDISPPASS->setText(form->DISPPASS->text());
    form->DPORT->setText("70000");
    form->Button3Click();
    EXPECT_EQ(boxes.last(), "Значение поля \"Порт диспетчера\" должно быть в диапазоне 0-65535");
    // Clicking again with the dispatcher port still at 70000 is refused too; none of the three
    // attempts sent anything.
    form->Button3Click();
    EXPECT_TRUE(link.of(DispatcherCommand::SetServerParams).empty());

    const quint16 modemPort = freePort(), dispatcherPort = freePort();
    form->MPORT->setText(QString::number(modemPort));
    form->DPORT->setText(QString::number(dispatcherPort));
    form->DISPLOGIN->setText("oper");
    form->DISPPASS->setText("pw2");
    form->CDISPPASS->clear();
    form->Button3Click();
    // The confirmation was cleared, so the server settings are not sent.
    EXPECT_EQ(boxes.last(), "Подтвердите ввод пароля");
    form->CDISPPASS->setText("pw2");
    form->Button3Click();
    ASSERT_TRUE(waitBox("Параметры сервера изменены"));
    // After the server confirms, the login fields take the new dispatcher port, login and
    // password.
    EXPECT_EQ(form->SPORT->text(), QString::number(dispatcherPort));
    EXPECT_EQ(form->SLOGIN->text(), "oper");
    EXPECT_EQ(form->SPASS->text(), "pw2");
    // The server moves to the new port, which ends this connection and brings back the login
    // panel.
    ASSERT_TRUE(waitBox("Соединение прервано"));
    EXPECT_TRUE(form->Autent->isVisible());
    EXPECT_FALSE(form->RzPageControl1->isEnabled());

    // The server must have opened the new port before the second login, which uses the new
    // credentials already in the login fields.
    ASSERT_TRUE(s.waitLog("Открыт порт диспетчера " + std::to_string(dispatcherPort)));
    s.dispatcherPort = dispatcherPort;
    logIn(s);
    EXPECT_EQ(form->MPORT->text(), QString::number(modemPort));
    EXPECT_EQ(form->DISPLOGIN->text(), "oper");
}

TEST_F(Window, FailuresWithoutAServerRowColoursAndTheSettingsWrittenAtClose)
{
    // A missing pair tool: the system's reason, and no panel.
    QFile::remove(QString::fromStdString(home.file("com0com/setupc")));
    form->ModemsList->setCurrentCell(0, 1);
    form->ModemsListDblClick();
    EXPECT_FALSE(form->PMODEM->isVisible());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains("com0com/setupc")) << boxes[0].toStdString();

    // An unreachable server: its reason, and the login panel stays.
    form->SADR->setText("127.0.0.1");
    // A fresh free port has no listener, so the connection is refused and reported.
    form->SPORT->setText(QString::number(freePort()));
    form->Button1Click();
    ASSERT_TRUE(waitUntil([&] { return boxes.size() == 2; }));
    EXPECT_TRUE(boxes[1].contains("refused", Qt::CaseInsensitive)) << boxes[1].toStdString();
    EXPECT_TRUE(form->Autent->isVisible());
    form->SPORT->setText("65536");
    form->Button1Click();
    EXPECT_EQ(boxes.last(), "Значение поля \"Порт\" должно быть в диапазоне 0-65535");

    // Odd rows white, even rows light blue.
    const QImage grid = form->ModemsList->viewport()->grab().toImage();
    // The samples assume 18-pixel rows: y = 9 lies in the first row, y = 27 in the second.
    const int x = 600, rowHeight = 18;
    EXPECT_EQ(QColor(grid.pixel(x, rowHeight / 2)), QColor(Qt::white));
    EXPECT_EQ(QColor(grid.pixel(x, rowHeight + rowHeight / 2)), QColor(226, 236, 245));

    // Closing writes the fields, the typed password protected.
    form->SPORT->setText("10400");
    form->SPASS->setText("typed1");
    // Closing writes the fields to the settings file.
    form->close();
    const std::string text = kmx::test::readFile(settingsPath().toStdString());
    // The password appears only protected, under the "enc:" prefix, and reads back as typed.
    EXPECT_EQ(text.find("typed1"), std::string::npos);
    EXPECT_NE(text.find("ServerPass=enc:"), std::string::npos);
    const LoginFields back = ConsoleSettings(settingsPath()).read();
    EXPECT_EQ(back.address, "127.0.0.1");
    EXPECT_EQ(back.port, "10400");
    EXPECT_EQ(back.password, "typed1");

    // A folder that does not exist: reported on standard error, and the window closes.
    TForm1 other(QString::fromStdString(home.path()), nullptr,
                 std::make_unique<ConsoleSettings>(settingsPath() + ".d/missing/dispconfig.cfg"));
    other.show();
    EXPECT_TRUE(other.close());
    EXPECT_FALSE(other.isVisible());
}

TEST_F(Window, APairToolThatFailsOrHangsIsReportedInsteadOfTheCompletion)
{
    const QString tool = QString::fromStdString(home.file("com0com/setupc"));
    // Replaces the pair tool with a shell script owned and executable by the user.
    auto writeTool = [&](const std::string& script) {
        QFile::remove(tool);
        kmx::test::writeFile(tool.toStdString(), "#!/bin/sh\n" + script);
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    form->Memo1->setPlainText("before");
    form->Edit1->setText("7");

    // The script prints its arguments, writes a reason to standard error and exits with 1; the box
    // must join both outputs and the pair list must be emptied.
    writeTool("echo \"setupc: $1 $2 $3\"\necho 'the pair folder is not yours' >&2\nexit 1\n");
    form->Button7Click();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0],
              "setupc: install PortName=COM7 PortName=COM7S\nthe pair folder is not yours");
    EXPECT_EQ(form->Memo1->toPlainText(), "") << "the list shows what the tool reports";
    form->Memo1->setPlainText("before");

    // A tool that never ends is stopped at the limit; the window meanwhile goes on.
    writeTool("exec sleep 60\n");
    // With a 300 ms limit the sleeping tool is stopped, and the box ends with the limit in
    // seconds, 0.3.
    form->pairTool().setTimeout(300);
    form->Button7Click();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].endsWith("install: did not end within 0.3 s, stopped"))
        << boxes[1].toStdString();
}

TEST_F(Window, ScreenshotsOfEveryPageInTheRealSize)
{
    LiveServer s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.connectModems(2, "860000000000001"));
    // The settings file gives the screenshot run the server's address and port; AppData points the
    // program at the temporary folder.
    kmx::test::writeFile(appData.path() + "/VELMORA/ServerKMX/dispconfig.cfg", "");
    QDir().mkpath(QString::fromStdString(appData.path() + "/VELMORA/ServerKMX"));
    kmx::test::writeFile(appData.path() + "/VELMORA/ServerKMX/dispconfig.cfg",
                         "[Options]\r\nServerAddress=127.0.0.1\r\nServerPort=" +
                             std::to_string(s.dispatcherPort) + "\r\n");
    kmx::test::TempDir shots;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("AppData", QString::fromStdString(appData.path()));
    p.setProcessEnvironment(env);
    p.start(program("DispServerKMX"), {"--home", QString::fromStdString(home.path()),
                                       "--screenshots", QString::fromStdString(shots.path())});
    // The program takes its screenshots itself and exits; up to two minutes are allowed.
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    for (const char* name : {"1_login", "2_table", "3_modem_panel", "4_server", "5_com_pairs"}) {
        const QImage image(QString::fromStdString(shots.file(std::string(name) + ".png")));
        // Every page must be captured at the window's designed size of 904 by 265.
        EXPECT_EQ(image.size(), QSize(904, 265)) << name;
    }
}

TEST_F(Window, EveryTextIsWholeInTheFormsFont)
{
    // The widths were designed for one font; without it the check would report false overflows.
    if (!kmx::formFontIsTahoma())
        GTEST_SKIP() << "fonts-wine is not installed: the designed widths need its Tahoma";
    QStringList cut;
    // Collects each text wider than its room, with the font actually used, so one run lists every
    // cut text.
    const auto fits = [&](const QString& what, const QFont& font, const QString& text, int room) {
        if (text.isEmpty())
            return;
        const int need = QFontMetrics(font).horizontalAdvance(text);
        if (need > room)
            cut << QString("%1 \"%2\": %3 > %4 pixels (%5 %6 px)")
                       .arg(what, text)
                       .arg(need)
                       .arg(room)
                       .arg(QFontInfo(font).family())
                       .arg(QFontInfo(font).pixelSize());
    };
    // The IMEI column: 15 digits inside the cell's text rectangle (2 pixels in on the
    // left, 1 on the right, see ModemsListDrawCell).
    fits("IMEI cell", form->ModemsList->font(), "861000000000000",
         form->ModemsList->columnWidth(ModemTable::Imei) - 3);
    // Column 0 is skipped; each title is checked against its column width less 4 pixels.
    for (int c = 1; c < ModemTable::kColumns; ++c) {
        const QString title = form->session().table().cell(0, c);
        fits("column title", form->ModemsList->horizontalHeader()->font(), title,
             form->ModemsList->columnWidth(c) - 4);
    }
    for (QLabel* label : form->findChildren<QLabel*>())
        if (!label->text().isEmpty() && !label->isHidden()) // not the hidden COM number
            fits("label", label->font(), label->text(), label->width());
    // Buttons, group box titles and tabs are checked with 8, 16 and 8 pixels taken off for their
    // frames.
    for (QPushButton* button : form->findChildren<QPushButton*>())
        fits("button", button->font(), button->text(), button->width() - 8);
    for (QGroupBox* box : form->findChildren<QGroupBox*>())
        fits("group box", box->font(), box->title(), box->width() - 16);
    for (int i = 0; i < form->RzPageControl1->count(); ++i)
        fits("tab", form->RzPageControl1->font(), form->RzPageControl1->tabText(i),
             form->RzPageControl1->tabBar()->tabRect(i).width() - 8);
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
}
