// The main window: start-up, menu, message panel with its progress time-out, settings at
// close, and the language switch.
#include "windowfixture.h"

#include "captionbar.h"
#include "directionstab.h"
#include "messagepanel.h"
#include "picturelabel.h"
#include "settingspage.h"

#include "common/inifile.h"
#include "configurator/config/backupstore.h"
#include "configurator/config/configfile.h"
#include "linkhost.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <map>

namespace kmx::test
{
namespace
{

constexpr int kModemPictures[] = {4, 6, 7, 8, 9};

TEST_F(WindowTest, FirstStartWithoutFilesIsRussianOnPageZeroWithModemPicturesDisabled)
{
    TForm1& f = showWindow(false);
    EXPECT_EQ(f.language(), "russian");
    EXPECT_EQ(f.comPortName(), "COM1");
    EXPECT_EQ(f.ActivePageIndex(), 0);
    EXPECT_EQ(f.windowTitle(), "Конфигуратор Velmora Corvo");
    // The fixed size of 727 by 587 is also the base of the message panel's centring check at the
    // end of this test.
    EXPECT_EQ(f.size(), QSize(727, 587));
    EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
    // Each picture is 48 by 48 at y 4, so only x differs between them; pictures whose index is in
    // kModemPictures start disabled and all others enabled.
    for (int i = 0; i < TForm1::kMenuCount; ++i) {
        const bool needsModem = std::find(std::begin(kModemPictures), std::end(kModemPictures),
                                          i) != std::end(kModemPictures);
        EXPECT_EQ(f.MImage[i]->isEnabled(), !needsModem) << i;
        EXPECT_EQ(f.MImage[i]->geometry(), QRect(f.MImage[i]->x(), 4, 48, 48));
    }
    EXPECT_EQ(f.MImage[10]->x(), 658);
    EXPECT_EQ(f.Panel9->FormCaption->text(), "Конфигуратор Velmora KMX 232/485 v.1.0.0");
    EXPECT_EQ(f.MImage[6]->toolTip(), "Записать конфигурацию в прибор");
    // Defaults: speeds 115200 and 9600, three directions, the operator's APN hidden.
    EXPECT_EQ(child<QComboBox>("RS232BAUD")->currentText(), "115200");
    EXPECT_EQ(child<QComboBox>("RS485BAUD")->currentText(), "9600");
    EXPECT_EQ(child<QLineEdit>("PassW")->text(), "8057");
    EXPECT_EQ(f.settingsPage->directionsTab->rows().size(), 3u);
    EXPECT_TRUE(child<QLineEdit>("UserAPN")->isHidden());
    EXPECT_FALSE(f.AutoSendConfig->isChecked());
    // Hidden at start; the expected position works out to (727 - 462) / 2 = 132 and (587 - 121) /
    // 2 = 233, so the panel is centred at a size of 462 by 121.
    EXPECT_TRUE(f.MESPANEL->isHidden());
    // The message panel is centred on the window.
    EXPECT_EQ(f.MESPANEL->pos(), QPoint((727 - 462) / 2, (587 - 121) / 2));
}

TEST_F(WindowTest, ButtonEnabledSwitchesModemPicturesAndPage)
{
    TForm1& f = showWindow();
    // ButtonEnabled switches the modem pictures as one group and moves the stack to page 1 when
    // turned on and back to page 0 when turned off.
    f.ButtonEnabled(true);
    for (int i : kModemPictures)
        EXPECT_TRUE(f.MImage[i]->isEnabled());
    EXPECT_EQ(f.ActivePageIndex(), 1);
    f.ButtonEnabled(false);
    for (int i : kModemPictures)
        EXPECT_FALSE(f.MImage[i]->isEnabled());
    EXPECT_EQ(f.ActivePageIndex(), 0);
}

TEST_F(WindowTest, MenuPicturesSwitchPagesAndGrowUnderTheMouse)
{
    TForm1& f = showWindow();
    // MenuImageClick takes a picture's tag directly and ignores whether that picture is enabled,
    // so tag 10 lands on page 4 and tag 5 on page 0, whatever page was active before.
    const std::pair<int, int> commands[] = {{3, 3}, {10, 4}, {5, 0}};
    for (auto [tag, page] : commands) {
        f.MenuImageClick(tag);
        EXPECT_EQ(f.ActivePageIndex(), page) << tag;
    }
    // A click on a real picture.
    QTest::mouseClick(f.MImage[3], Qt::LeftButton);
    EXPECT_EQ(f.ActivePageIndex(), 3);
    // Disabled pictures do not react.
    QTest::mouseClick(f.MImage[4], Qt::LeftButton);
    // Picture 4 is in kModemPictures and ButtonEnabled was never called, so the click is ignored
    // and page 3 from the previous click stays.
    EXPECT_EQ(f.ActivePageIndex(), 3);

    // Hovering grows picture 2 to 50 by 50 at (144, 4); pressing it shrinks it back to 48 by 48
    // while the mouse is still over it.
    QTest::mouseMove(f.MImage[2], QPoint(10, 10));
    EXPECT_EQ(f.MImage[2]->size(), QSize(50, 50));
    EXPECT_EQ(f.MImage[2]->pos(), QPoint(144, 4));
    QTest::mousePress(f.MImage[2], Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(f.MImage[2]->size(), QSize(48, 48));
    QTest::mouseRelease(f.MImage[2], Qt::LeftButton, {}, QPoint(10, 10));
}

TEST_F(WindowTest, ConfigurationPictureKeepsValuesAndNewPictureLoadsDefaults)
{
    TForm1& f = showWindow();
    child<QLineEdit>("PassW")->setText("1234");
    // Page 3 is selected first so that landing on page 0 proves a switch; picture 5 keeps the
    // typed password, while picture 0 reloads the defaults and resets the path to default.fcg.
    f.SelectPage(3);
    f.MenuImageClick(5);
    EXPECT_EQ(f.ActivePageIndex(), 0);
    EXPECT_EQ(child<QLineEdit>("PassW")->text(), "1234");
    f.MenuImageClick(0);
    EXPECT_EQ(child<QLineEdit>("PassW")->text(), "8057");
    EXPECT_EQ(f.configPath(), "default.fcg");
}

TEST_F(WindowTest, SelectPageOutsideTheStackLeavesNoPageSelected)
{
    TForm1& f = showWindow();
    // Page 2 is valid; 5 lies past the last page (tag 10 reached page 4 above) and -1 lies before
    // the first, and both give index -1 rather than a clamped page.
    f.SelectPage(2);
    EXPECT_EQ(f.ActivePageIndex(), 2);
    f.SelectPage(5);
    EXPECT_EQ(f.ActivePageIndex(), -1);
    f.SelectPage(-1);
    EXPECT_EQ(f.ActivePageIndex(), -1);
}

TEST_F(WindowTest, ProgressTimesOutAfterFifteenTicksWithMessageFour)
{
    TForm1& f = showWindow();
    // With a total of 0 there is no percent to show, so the timer only counts ticks against the
    // limit of 15.
    f.ProgressStart(15, 0, "0");
    EXPECT_TRUE(f.progressRunning());
    EXPECT_EQ(f.MESPANEL->currentPage(), MessagePanel::ProgressPage);
    EXPECT_FALSE(f.MESPANEL->isHidden());
    // Ticks 1 to 14 keep the progress running and leave the counter at 15; the next tick passes
    // the limit, stops the progress, resets the counter to 0 and shows message 4.
    for (int tick = 1; tick < 15; ++tick) {
        f.TimerProgressTimer();
        ASSERT_TRUE(f.progressRunning()) << tick;
    }
    EXPECT_EQ(f.progressTick(), 15);
    f.TimerProgressTimer();
    EXPECT_FALSE(f.progressRunning());
    EXPECT_EQ(f.progressTick(), 0);
    const QString m4 = f.GetMessageA(4);
    // The shown text must be an actual message, not the literal name Message4.
    EXPECT_NE(m4, "Message4");
    EXPECT_EQ(panelMessage(), m4);
}

TEST_F(WindowTest, ProgressWithTotalShowsPercentAndRestartsTheTimeOut)
{
    TForm1& f = showWindow();
    // One of four gives 25 percent; the limit stays 15, the same as without a total.
    f.ProgressStart(1, 4, "Чтение");
    EXPECT_EQ(f.MESPANEL->ProgressBar2->value(), 25);
    EXPECT_EQ(f.MESPANEL->Lprocess->text(), "Чтение");
    EXPECT_EQ(f.progressLimit(), 15);
    for (int i = 0; i < 10; ++i)
        f.TimerProgressTimer();
    // A second ProgressStart after ten ticks restarts the counter at 1, and the text "0" keeps the
    // earlier label; three of four shows 75 percent.
    f.ProgressStart(3, 4, "0");
    EXPECT_EQ(f.progressTick(), 1);
    EXPECT_EQ(f.MESPANEL->Lprocess->text(), "Чтение");
    EXPECT_EQ(f.MESPANEL->ProgressBar2->value(), 75);
    // Fourteen ticks from 1 bring the counter to 15, the limit itself, so the progress is still
    // running and has not timed out.
    for (int i = 0; i < 14; ++i)
        f.TimerProgressTimer();
    EXPECT_TRUE(f.progressRunning());
    // ProgressEnd with a text shows that text in the panel, while ProgressEnd("0") further down
    // hides the panel instead.
    f.ProgressEnd("Готово");
    EXPECT_FALSE(f.progressRunning());
    EXPECT_EQ(panelMessage(), "Готово");
    f.ProgressStart(10, 0, "0");
    f.ProgressEnd("0");
    EXPECT_TRUE(f.MESPANEL->isHidden());
}

TEST_F(WindowTest, RunningProgressStepsByTenAndWraps)
{
    TForm1& f = showWindow();
    f.ProgressStart(100, 0, "x");
    // The bar is forced to 0 so that the running display starts from a known value.
    f.MESPANEL->ProgressBar2->setValue(0);
    std::vector<int> seen;
    for (int i = 0; i < 12; ++i) {
        f.TimerProgressTimer();
        seen.push_back(f.MESPANEL->ProgressBar2->value());
    }
    // Each tick adds 10; after 100 the next tick wraps to 0 and counting resumes, so twelve ticks
    // end at 10.
    EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 10}));
}

TEST_F(WindowTest, RunningProgressStartsAtZeroOnAFreshWindowAndWrapsAfterAPercent)
{
    TForm1& f = showWindow();
    f.ProgressStart(100, 0, "x");
    std::vector<int> seen;
    for (int i = 0; i < 12; ++i) {
        f.TimerProgressTimer();
        seen.push_back(f.MESPANEL->ProgressBar2->value());
    }
    // The same sequence appears without forcing the bar, so a new window's bar starts at 0.
    EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 10}));
    f.ProgressEnd("0");

    // A running display after a percent that is not a multiple of ten still wraps.
    f.ProgressStart(19, 20, "x");
    EXPECT_EQ(f.MESPANEL->ProgressBar2->value(), 95);
    // Starting a running display from 95, the first tick goes to 100 rather than 105, then wraps
    // to 0 and goes on to 10.
    f.ProgressStart(100, 0, "0");
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        f.TimerProgressTimer();
        seen.push_back(f.MESPANEL->ProgressBar2->value());
    }
    EXPECT_EQ(seen, (std::vector<int>{100, 0, 10}));
}

TEST_F(WindowTest, WindowIsCentredOnTheScreenAndTheMessageLabelKeepsItsSize)
{
    TForm1& f = showWindow();
    // The frame, not the client area, is centred in the screen's available geometry, which leaves
    // out the areas the window manager reserves.
    const QRect screen = f.screen()->availableGeometry();
    EXPECT_EQ(f.frameGeometry().topLeft(),
              QPoint(screen.x() + (screen.width() - f.frameGeometry().width()) / 2,
                     screen.y() + (screen.height() - f.frameGeometry().height()) / 2));
    // The label keeps 438 by 43 whatever it shows; the long-message test measures against this
    // box.
    EXPECT_EQ(f.MESPANEL->MESLABEL->size(), QSize(438, 43));
}

TEST_F(WindowTest, MessagePanelOkAndCancelHideIt)
{
    TForm1& f = showWindow();
    f.MessageShow("Текст");
    EXPECT_EQ(panelMessage(), "Текст");
    // OK hides the panel, and Button2 does the same on the password page.
    QTest::mouseClick(f.MESPANEL->OKMES, Qt::LeftButton);
    EXPECT_TRUE(f.MESPANEL->isHidden());
    f.MESPANEL->showPage(MessagePanel::PasswordPage);
    QTest::mouseClick(f.MESPANEL->Button2, Qt::LeftButton);
    EXPECT_TRUE(f.MESPANEL->isHidden());
    // The focus is on "ОК": Enter presses it, as Space does.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        // Each key is tried after a fresh MessageShow, so focus must land on OK again every time
        // the panel opens.
        f.MessageShow("Текст");
        QTest::keyClick(f.MESPANEL->OKMES, key);
        EXPECT_TRUE(f.MESPANEL->isHidden()) << key;
    }
}

TEST_F(WindowTest, ALongMessageIsShortenedToItsLabelAndWholeInTheTooltip)
{
    TForm1& f = showWindow();
    const QLabel* label = f.MESPANEL->MESLABEL;
    // A text fits when, wrapped and centred at the label's content width with a height limit of 1
    // << 20 pixels, its bounding box is neither wider nor taller than the content box.
    const auto fitsInLabel = [&](const QString& text) {
        const QRect box = label->contentsRect();
        const QRect used = label->fontMetrics().boundingRect(
            QRect(0, 0, box.width(), 1 << 20), Qt::AlignCenter | Qt::TextWordWrap, text);
        return used.width() <= box.width() && used.height() <= box.height();
    };
    // Settings deep in a shared folder: a path longer than the label's four lines hold.
    const QString backup =
        "/mnt/field-service" + QString("/northern-district-archive").repeated(6) +
        "/VELMORA/VELMORA KMX232(485)/Backups/866104058312345_20261217-100500.fcg";
    // Each case pairs a message with the tail that must stay visible after shortening.
    const struct {
        QString text;
        QString shownEnd; // how the label's text ends
    } cases[] = {
        // The write's message names its backup: the folders give way, the file name stays.
        {f.GetMessageA(7) + "\nРезервная копия прежней конфигурации: " + backup,
         "866104058312345_20261217-100500.fcg"},
        {"The configuration was written to the device\nBackup of the previous configuration: " +
             backup,
         "866104058312345_20261217-100500.fcg"},
        // A reason around a path: the path gives way, the text after it stays.
        {"Резервная копия конфигурации модема не сделана (" + backup +
             ": Permission denied): запись не начата",
         "запись не начата"},
        // No path and no room: the line is shortened in its middle.
        {QString("Ошибка ").repeated(60) + "конец", "конец"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Every case must overflow as given; otherwise the later check that it fits would prove
        // nothing about shortening.
        ASSERT_FALSE(fitsInLabel(c.text)) << "a case that does not fit as it is";
        f.MessageShow(c.text);
        // The label gets a shortened text that fits and keeps the tail, while the tooltip and the
        // panel's message keep the whole text.
        EXPECT_TRUE(fitsInLabel(label->text())) << label->text().toStdString();
        EXPECT_TRUE(label->text().endsWith(c.shownEnd)) << label->text().toStdString();
        EXPECT_EQ(label->toolTip(), c.text);
        EXPECT_EQ(panelMessage(), c.text);
    }
    // A message that fits is shown as it is, without a tooltip.
    const QString fits = f.GetMessageA(7) + "\nРезервная копия прежней конфигурации: /home/a/b.fcg";
    // A message that fits is shown unchanged and clears the tooltip left by the last long case,
    // and the label size is still 438 by 43.
    f.MessageShow(fits);
    EXPECT_EQ(label->text(), fits);
    EXPECT_EQ(label->toolTip(), "");
    EXPECT_EQ(label->size(), QSize(438, 43));
}

TEST_F(WindowTest, ClosingWritesTheFourSettingsAndNoAddress)
{
    TForm1& f = showWindow();
    // One language switch from Russian gives english; with the port and auto-send also changed, a
    // click on the caption's close picture must hide the window and write the four keys.
    f.LangImageClick();
    f.setComPortName("/dev/ttyACM3");
    f.AutoSendConfig->setChecked(true);
    QTest::mouseClick(f.Panel9->CloseImage, Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
    const IniFile ini(settingsFile().toStdString());
    EXPECT_EQ(ini.readString("Settings", "Language"), "english");
    EXPECT_EQ(ini.readString("Settings", "ComPort"), "/dev/ttyACM3");
    EXPECT_EQ(ini.readString("Settings", "File_configuration"), "default.fcg");
    EXPECT_EQ(ini.readString("Settings", "AutoSendConfig"), "1");
    EXPECT_FALSE(ini.sectionExists("Address"));
}

TEST_F(WindowTest, ClosingMakesTheSettingsFolderAndStillClosesWhereNoneCanBeMade)
{
    // Closing creates the missing settings folder with owner_all permissions and no others.
    TForm1& f = showWindow(false);
    f.LangImageClick();
    EXPECT_TRUE(f.close());
    EXPECT_EQ(IniFile(settingsFile().toStdString()).readString("Settings", "Language"), "english");
    const auto folder = std::filesystem::path(settingsFile().toStdString()).parent_path();
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
    // The first window is destroyed before AppData is redirected, so the second window reads the
    // new value.
    form.reset();

    // AppData names a file: the settings are skipped, the window closes.
    writeFile(appData->file("taken"), "");
    // AppData now names an existing empty file, under which no folder can be made; close must
    // still return true and the file must stay empty.
    qputenv("AppData", QByteArray::fromStdString(appData->file("taken")));
    showWindow(false);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(readFile(appData->file("taken")), "");
}

TEST_F(WindowTest, SettingsFileStartsInEnglishAndKeepsAnUnknownLanguage)
{
    // The window is made before the settings are written and shown afterwards, so the settings are
    // read when it is shown.
    makeWindow();
    IniFile ini(settingsFile().toStdString());
    ini.writeString("Settings", "Language", "english");
    ini.writeString("Settings", "ComPort", "COM9");
    form->show();
    EXPECT_EQ(form->Panel9->FormCaption->text(), "Configurator Velmora KMX 232/485 v.1.0.0");
    EXPECT_EQ(form->comPortName(), "COM9");
    form.reset();

    // A language value that is not exactly "english" falls back to Russian at start, yet closing
    // writes it back exactly as it was read.
    ini.writeString("Settings", "Language", "English");
    showWindow();
    EXPECT_TRUE(form->Panel9->FormCaption->text().startsWith("Конфигуратор"));
    form->close();
    EXPECT_EQ(IniFile(settingsFile().toStdString()).readString("Settings", "Language"), "English");
}

TEST_F(WindowTest, LanguageSwitchNeverChangesAFieldsText)
{
    TForm1& f = showWindow();
    // Typed as a user types them: leading zeros, the default address text that the image
    // would bring back as "address:0", then a number that does not convert.
    std::vector<std::pair<const char*, QString>> typed = {
        {"SIMPIN", "0012"}, {"CON_TIME1", "00070"}, {"CON_ADR1", "address:port"}};
    // Each field is focused, selected and typed over key by key, as a user would type, so the
    // field's own input handling applies.
    auto typeAll = [&] {
        for (const auto& [name, text] : typed) {
            auto* edit = child<QLineEdit>(name);
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, text);
        }
    };
    typeAll();
    for (int i = 0; i < 3; ++i) {
        // Before the third switch a value that does not convert is added; errors logged up to that
        // point are cleared, so only errors raised by the switch count.
        if (i == 2) {
            typed.push_back({"SIMRETTIME", "12x"});
            typeAll();
            errors.clear();
        }
        // Every switch must leave each typed text exactly as typed; three switches starting from
        // Russian end in English.
        QTest::mouseClick(f.Panel9->LangImage, Qt::LeftButton);
        for (const auto& [name, text] : typed)
            EXPECT_EQ(child<QLineEdit>(name)->text(), text) << name << " after switch " << i;
    }
    EXPECT_EQ(f.language(), "english");
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WindowTest, FileMenuOpensABackupFromTheBackupsFolder)
{
    TForm1& f = showWindow();
    // The store's folder sits under AppData; a backup is saved there for device 866104058312345 at
    // the fixed time, holding RS485BAUD at index 3.
    const config::BackupStore& store = f.linkHost().backups();
    EXPECT_EQ(store.folder(), appData->path() + "/VELMORA/VELMORA KMX232(485)/Backups");
    config::ParamSet held;
    ASSERT_TRUE(held.set("RS485BAUD", "3").ok());
    config::ConfigImage image;
    ASSERT_TRUE(image.ReadConfigFromObjects(held, [] { return 1520258829u; }).ok());
    const auto backup = store.save("866104058312345", image.main, image.modbus, 1520258829);
    ASSERT_TRUE(backup.ok());

    QString askedFolder;
    // The folder dialog is replaced so that it records the folder it was asked for and returns the
    // saved backup, letting the test check both.
    f.dialogs.openFileInFolder = [&](const QString&, const QString&, const QString& folder) {
        askedFolder = folder;
        return QString::fromStdString(*backup);
    };
    // The right button on the open picture brings the file menu.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10),
                           f.MImage[1]->mapToGlobal(QPoint(10, 10)));
    // A mouse context-menu event on picture 1 opens the file menu, which holds an action named
    // OpenBackupsAction with a non-empty text.
    QCoreApplication::sendEvent(f.MImage[1], &menu);
    ASSERT_TRUE(f.FileMenu->isVisible());
    auto* action = f.FileMenu->findChild<QAction*>("OpenBackupsAction");
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(action->text().isEmpty());
    // Clicking the action's centre runs it; the open must start in the store's folder, take the
    // backup as the configuration path, load index 3 and return to page 0.
    QTest::mouseClick(f.FileMenu, Qt::LeftButton, {}, f.FileMenu->actionGeometry(action).center());
    EXPECT_EQ(askedFolder.toStdString(), store.folder());
    EXPECT_EQ(f.configPath().toStdString(), *backup);
    EXPECT_EQ(child<QComboBox>("RS485BAUD")->currentIndex(), 3);
    EXPECT_EQ(f.ActivePageIndex(), 0);
}

TEST_F(WindowTest, ClosingWithUnsavedEditsAsksOnceToSaveDiscardOrCancel)
{
    const QString saved = QString::fromStdString(home->file("kept.fcg"));
    TForm1& f = showWindow();
    // Typing one character makes the screen differ from what was last opened or saved.
    auto* host = child<QLineEdit>("CHECKIP");
    host->setFocus();
    QTest::keyClicks(host, "x");

    // With CancelClose the question is asked once and the window stays open.
    closeAnswer = WindowDialogs::CancelClose;
    QTest::mouseClick(f.Panel9->CloseImage, Qt::LeftButton);
    EXPECT_EQ(closeQuestions.size(), 1);
    EXPECT_TRUE(f.isVisible());

    // Save to a file: the save dialog, then the window closes with the edit in the file.
    closeAnswer = WindowDialogs::SaveToFile;
    // With SaveToFile the save dialog supplies a name and the window then closes; reading the file
    // back shows the typed host.
    f.dialogs.saveFileName = [&](const QString&, const QString&, const QString&) { return saved; };
    QTest::mouseClick(f.Panel9->CloseImage, Qt::LeftButton);
    EXPECT_EQ(closeQuestions.size(), 2);
    EXPECT_FALSE(f.isVisible());
    config::ParamSet params;
    config::ConfigImage image;
    config::ConfigPath path;
    ASSERT_TRUE(config::OpenFromFile(saved.toStdString(), image, params, path).ok());
    EXPECT_EQ(params.get("CHECKIP"), host->text().toStdString());
}

TEST_F(WindowTest, ClosingAsksNothingWhileTheScreenHoldsWhatWasLastOpenedOrSaved)
{
    TForm1& f = showWindow();
    // Typed and taken back, the language switched twice: nothing differs.
    auto* host = child<QLineEdit>("CHECKIP");
    host->setFocus();
    // A typed character that is taken back, followed by two language switches, leaves the screen
    // as it was, so closing asks nothing.
    QTest::keyClicks(host, "x");
    QTest::keyClick(host, Qt::Key_Backspace);
    QTest::mouseClick(f.Panel9->LangImage, Qt::LeftButton);
    QTest::mouseClick(f.Panel9->LangImage, Qt::LeftButton);
    QTest::mouseClick(f.Panel9->CloseImage, Qt::LeftButton);
    EXPECT_TRUE(closeQuestions.isEmpty());
    EXPECT_FALSE(f.isVisible());

    // Edited again in a new window and discarded: it closes, asked once.
    TForm1& g = showWindow();
    QTest::mouseClick(g.MImage[0], Qt::LeftButton); // the defaults are kept as they are
    // Changing RESTARTTIME after loading the defaults is a real edit, so close asks once, and with
    // the fixture's answer the window closes.
    auto* restart = child<QLineEdit>("RESTARTTIME");
    restart->setFocus();
    restart->selectAll();
    QTest::keyClicks(restart, "12");
    QTest::mouseClick(g.Panel9->CloseImage, Qt::LeftButton);
    EXPECT_EQ(closeQuestions.size(), 1);
    EXPECT_FALSE(g.isVisible());
}

TEST_F(WindowTest, SavedConfigurationOpensAgainWithEveryValue)
{
    TForm1& f = showWindow();
    f.clock = [] { return 1520258829u; }; // 05.03.2018 14:07:09
    const QString path = QString::fromStdString(home->file("site 1.fcg"));
    // The save and open dialogs return the same path, so saving with picture 2 and opening with
    // picture 1 use one file.
    f.dialogs.saveFileName = [&](const QString&, const QString&, const QString&) { return path; };
    f.dialogs.openFileName = [&](const QString&, const QString&) { return path; };
    child<QLineEdit>("PassW")->setText("4321");
    child<QComboBox>("RS485BAUD")->setCurrentIndex(4);
    // Picture 2 saves; the path label then shows the path followed by the clock's time, formatted,
    // in brackets.
    f.MenuImageClick(2);
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(f.configPath(), path);
    EXPECT_EQ(f.LConfigPath->text(), path + " (05.03.2018 14:07:09)");

    // Picture 0 loads the defaults; picture 1, clicked from page 3, then opens the saved file,
    // brings back both values and returns to page 0.
    f.MenuImageClick(0);
    EXPECT_EQ(child<QLineEdit>("PassW")->text(), "8057");
    EXPECT_EQ(f.configPath(), "default.fcg");
    f.SelectPage(3);
    f.MenuImageClick(1);
    EXPECT_EQ(f.ActivePageIndex(), 0);
    EXPECT_EQ(child<QLineEdit>("PassW")->text(), "4321");
    EXPECT_EQ(child<QComboBox>("RS485BAUD")->currentIndex(), 4);
    EXPECT_EQ(f.configPath(), path);
    f.close();

    // The next start opens the same file.
    form.reset();
    // A new window opens the file named in the settings at the last close, so the saved password
    // comes back.
    showWindow();
    EXPECT_EQ(form->configPath(), path);
    EXPECT_EQ(child<QLineEdit>("PassW")->text(), "4321");
}

TEST_F(WindowTest, LongestAddressesSurviveOpenLanguageSwitchAndSaveByteForByte)
{
    // 23-character hosts with five-digit ports: longer than what the fields let one type.
    kmx::config::ParamSet params;
    // The addresses go straight into the parameter set because the fields would not accept this
    // many characters; the window is later given the same clock, so both saves write the same
    // time.
    params.setText("CON_ADR1", "srv01.velmora-kmx.ru.eu:10300");
    params.setText("CON_ADR3", "gprs.velmora-kmx.com:65535");
    params.setText("NTPADR", "ntp1.stratum2.msk.ru.ex:12345");
    const kmx::config::LocalClock clock = [] { return 1520258829u; };
    kmx::config::ConfigImage image;
    const std::string original = home->file("long.fcg");
    ASSERT_TRUE(kmx::config::SaveConfigToFile(original, params, image, clock).ok());

    TForm1& f = showWindow();
    f.clock = clock;
    const QString copy = QString::fromStdString(home->file("copy.fcg"));
    f.dialogs.openFileName = [&](const QString&, const QString&) {
        return QString::fromStdString(original);
    };
    f.dialogs.saveFileName = [&](const QString&, const QString&, const QString&) { return copy; };
    // Opening, switching the language twice and saving must give back the exact bytes, so no
    // address is cut or reformatted along the way, and nothing may be logged.
    f.MenuImageClick(1);
    EXPECT_EQ(child<QLineEdit>("CON_ADR1")->text().toStdString(), "srv01.velmora-kmx.ru.eu:10300");
    EXPECT_EQ(child<QLineEdit>("NTPADR")->text().toStdString(), "ntp1.stratum2.msk.ru.ex:12345");
    f.LangImageClick();
    f.LangImageClick();
    f.MenuImageClick(2);
    EXPECT_EQ(readFile(copy.toStdString()), readFile(original));
    EXPECT_TRUE(errors.isEmpty());
}

// A configuration file built by the model, with a fixed build time.
std::string defaultsFile(const std::string& path)
{
    // An empty parameter set saves the model's defaults; the bytes are returned so that tests can
    // compare a later save against them.
    kmx::config::ParamSet params;
    kmx::config::ConfigImage image;
    EXPECT_TRUE(
        kmx::config::SaveConfigToFile(path, params, image, [] { return 1520258829u; }).ok());
    return readFile(path);
}

TEST_F(WindowTest, OpeningAFileKeepsWhatTheFileDoesNotCarry)
{
    // RS232 at 1200 baud, which the speed list does not hold.
    std::string contents = defaultsFile(home->file("slow.fcg"));
    // Four bytes at offset 19 + 206 are overwritten; the rest of the default file is left as
    // built.
    contents.replace(19 + 206, 4, std::string("\xB0\x04\x00\x00", 4));
    writeFile(home->file("slow.fcg"), contents);

    TForm1& f = showWindow();
    f.dialogs.openFileName = [&](const QString&, const QString&) {
        return QString::fromStdString(home->file("slow.fcg"));
    };
    // Fields are changed before opening so the test can tell which values the file replaces: a
    // speed missing from the list leaves 19200, MBSID is not carried and stays 17, and PassW takes
    // the file's 8057.
    child<QComboBox>("RS232BAUD")->setCurrentIndex(2); // 19200
    child<QLineEdit>("PassW")->setText("1111");
    child<QLineEdit>("MBSID")->setText("17");
    f.MenuImageClick(1);
    EXPECT_EQ(child<QComboBox>("RS232BAUD")->currentText(), "19200");
    EXPECT_EQ(child<QLineEdit>("MBSID")->text(), "17");
    EXPECT_EQ(child<QLineEdit>("PassW")->text(), "8057"); // carried by the file
}

TEST_F(WindowTest, AStartWithAForeignFileShowsAndSavesTheDefaults)
{
    const std::string defaults = defaultsFile(home->file("defaults.fcg"));
    // The settings name a file that is not a configuration; showing the window reports message 47
    // and fills the fields with the defaults.
    makeWindow();
    writeFile(home->file("notes.fcg"), "not a configuration");
    IniFile(settingsFile().toStdString())
        .writeString("Settings", "File_configuration", home->file("notes.fcg"));
    form->show();
    EXPECT_EQ(panelMessage(), form->GetMessageA(47));
    EXPECT_EQ(child<QLineEdit>("PassW")->text(), "8057");
    EXPECT_EQ(child<QComboBox>("RS232BAUD")->currentText(), "115200");
    EXPECT_EQ(child<QLineEdit>("RESTARTTIME")->text(), "4");
    EXPECT_EQ(child<QLineEdit>("MBTimeout")->text(), "50");

    // Saving these defaults with the fixed clock must give the same bytes as the model's own
    // defaults file.
    form->clock = [] { return 1520258829u; };
    const QString saved = QString::fromStdString(home->file("saved.fcg"));
    form->dialogs.saveFileName = [&](const QString&, const QString&, const QString&) {
        return saved;
    };
    form->MenuImageClick(2);
    EXPECT_EQ(readFile(saved.toStdString()), defaults);
}

TEST_F(WindowTest, OpenReportsMissingAndForeignFiles)
{
    TForm1& f = showWindow();
    const std::string foreign = home->file("notes.fcg");
    // A missing file gives message 65 and a file of 1046 'x' bytes gives message 47; neither open
    // changes the configuration path.
    writeFile(foreign, std::string(1046, 'x'));
    QString chosen = QString::fromStdString(home->file("missing.fcg"));
    f.dialogs.openFileName = [&](const QString&, const QString&) { return chosen; };
    f.OpenConfig();
    EXPECT_EQ(panelMessage(), f.GetMessageA(65));
    chosen = QString::fromStdString(foreign);
    f.OpenConfig();
    EXPECT_EQ(panelMessage(), f.GetMessageA(47));
    EXPECT_EQ(f.configPath(), "default.fcg");
    // A save that cannot create its file.
    f.dialogs.saveFileName = [&](const QString&, const QString&, const QString&) {
        return QString::fromStdString(home->file("no/such/folder.fcg"));
    };
    // A save into a folder that does not exist gives message 66 and also leaves the path at
    // default.fcg.
    f.SaveConfig();
    EXPECT_EQ(panelMessage(), f.GetMessageA(66));
    EXPECT_EQ(f.configPath(), "default.fcg");
}

TEST_F(WindowTest, CaptionShowsTheVersionWithoutItsLastNumber)
{
    EXPECT_EQ(TForm1::captionVersion("2.1.3.0"), "2.1.3");
    EXPECT_EQ(TForm1::captionVersion("1.0.0.0"), "1.0.0");
    EXPECT_EQ(TForm1::captionVersion("1"), "");
}

// Every caption, tab text, hint and list item of the window, by control.
std::map<QString, QString> allTexts(const TForm1& f)
{
    // Keys join the object name with the widget's address, so unnamed widgets stay distinct, and
    // equal maps mean the same widget objects hold the same texts.
    std::map<QString, QString> texts;
    for (const QWidget* w : f.findChildren<QWidget*>()) {
        // Direction rows are rebuilt by a switch; they are compared by their entries.
        if (qobject_cast<const TWaySet*>(w) || qobject_cast<const TWaySet*>(w->parentWidget()))
            continue;
        const QString name = w->objectName() + "@" + QString::number(quintptr(w));
        if (auto* l = qobject_cast<const QLabel*>(w))
            texts[name] = l->text();
        else if (auto* b = qobject_cast<const QAbstractButton*>(w))
            texts[name] = b->text();
        else if (auto* g = qobject_cast<const QGroupBox*>(w))
            texts[name] = g->title();
        else if (auto* c = qobject_cast<const QComboBox*>(w)) {
            // A combo box is recorded as its items joined by '|', then '#' and the current index,
            // so both the translated list and the selection are compared.
            QStringList items;
            for (int i = 0; i < c->count(); ++i)
                items << c->itemText(i);
            texts[name] = items.join('|') + "#" + QString::number(c->currentIndex());
        } else if (auto* t = qobject_cast<const QTabWidget*>(w)) {
            // A tab widget adds one key per tab, made from the name with the tab index appended.
            for (int i = 0; i < t->count(); ++i)
                texts[name + QString::number(i)] = t->tabText(i);
        } else if (auto* e = qobject_cast<const QLineEdit*>(w))
            texts[name] = e->text();
        // Tooltips go under their own key, so a widget that has a tooltip but no text is still
        // compared.
        if (!w->toolTip().isEmpty())
            texts[name + "tip"] = w->toolTip();
    }
    return texts;
}

TEST_F(WindowTest, TwoLanguageSwitchesReturnEveryCaptionAndKeepEveryValue)
{
    TForm1& f = showWindow();
    // Operator index 5 is "Other", which shows UserAPN; the added direction joins the three
    // default rows.
    child<QComboBox>("OPERATOR")->setCurrentIndex(5);
    child<QLineEdit>("UserAPN")->setText("internet.apn");
    child<QComboBox>("IN1ACT")->setCurrentIndex(3);
    child<QComboBox>("IN2TYPE")->setCurrentIndex(2);
    child<QLineEdit>("CON_ADR2")->setText("10.0.0.1:5000");
    child<QLineEdit>("CON_ADR1")->setText("a.example:1");
    child<QLineEdit>("CON_ADR3")->setText("b.example:2");
    child<QLineEdit>("NTPADR")->setText("ntp.example:123");
    f.settingsPage->directionsTab->AddSrcDst({7, 5, 0x21, 0});
    // Texts are captured before the first switch; after the second switch the map must match key
    // by key.
    const auto before = allTexts(f);

    // One switch gives English captions and hints plus the Russian flag on the language picture,
    // and the added row stays fourth with its entry intact.
    f.LangImageClick();
    EXPECT_EQ(f.language(), "english");
    EXPECT_EQ(f.Panel9->FormCaption->text(), "Configurator Velmora KMX 232/485 v.1.0.0");
    EXPECT_EQ(child<QComboBox>("OPERATOR")->currentText(), "Other");
    EXPECT_EQ(child<QComboBox>("IN1ACT")->currentIndex(), 3);
    EXPECT_EQ(child<QAbstractButton>("ASS")->text(),
              "Switch SIM cards when the connection is lost");
    EXPECT_EQ(f.settingsPage->RzPageControl2->tabText(0), "Main settings");
    EXPECT_EQ(f.MImage[0]->toolTip(), "Default configuration");
    EXPECT_EQ(f.Panel9->LangImage->picture(), ":/kmx/lang_ru.svg");
    const auto& rows = f.settingsPage->directionsTab->rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3]->GetEntry(), (TWaySet::Entry{7, 5, 0x21, 0}));
    EXPECT_EQ(rows[0]->caption(0)->text(), "Source");

    // The second switch restores every caption, and the rebuilt rows carry the same entries: the
    // three defaults followed by the added one.
    f.LangImageClick();
    EXPECT_EQ(f.language(), "russian");
    const auto after = allTexts(f);
    EXPECT_EQ(before, after);
    std::vector<TWaySet::Entry> entries;
    for (const TWaySet* row : f.settingsPage->directionsTab->rows())
        entries.push_back(row->GetEntry());
    EXPECT_EQ(entries, (std::vector<TWaySet::Entry>{
                           {1, 4, 0, 0}, {2, 4, 0, 0}, {3, 4, 0, 0}, {7, 5, 0x21, 0}}));
    EXPECT_EQ(child<QLineEdit>("UserAPN")->text(), "internet.apn");
    EXPECT_FALSE(child<QLineEdit>("UserAPN")->isHidden());
    EXPECT_EQ(child<QComboBox>("IN2TYPE")->currentIndex(), 2);
    EXPECT_EQ(child<QLineEdit>("CON_ADR2")->text(), "10.0.0.1:5000");
}

} // namespace
} // namespace kmx::test
