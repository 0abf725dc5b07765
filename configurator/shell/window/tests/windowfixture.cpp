/*
 * Sets up each window test with one shared QApplication, fresh temporary AppData and home folders,
 * offline mode, and the language file copied from the source tree into home. makeWindow builds
 * TForm1 on the home folder. It replaces the error box, the two questions, the clipboard and the
 * open and save dialogs with lambdas that record the text and return the answer the test has set.
 * showWindow does the same and then shows the form. TearDown destroys the form before it clears
 * the environment variables, and panelMessage reads what the message panel currently shows.
 */
#include "windowfixture.h"

#include "messagepanel.h"

#include <QLabel>
#include <filesystem>

namespace kmx::test
{

// The application is built on the first call and never deleted, so every test shares it until the
// program exits. argc and argv are static because QApplication needs them valid for its whole
// lifetime.
QApplication& testApplication()
{
    static int argc = 1;
    static char name[] = "window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void WindowTest::SetUp()
{
    testApplication();
    appData = std::make_unique<TempDir>();
    home = std::make_unique<TempDir>();
    // settingsFile and makeWindow put the settings folder under this path, so the window's
    // settings stay inside the test's temporary folder.
    qputenv("AppData", QByteArray::fromStdString(appData->path()));
    // Offline unless a test serves the update server itself: nothing reaches out.
    qputenv("KMX_ONLINE", "0");
    const char* source = std::getenv("KMX_SOURCE_DIR");
    // The language file comes from the source tree, so a run without KMX_SOURCE_DIR fails here,
    // before any window is built.
    ASSERT_NE(source, nullptr);
    std::filesystem::copy_file(std::string(source) + "/configurator/shell/lang/lang_rq37.lng",
                               home->file("lang_rq37.lng"));
}

void WindowTest::TearDown()
{
    // The form is destroyed first, so anything it does while closing still sees the test's
    // environment; the temporary folders go later, with the fixture.
    form.reset();
    qunsetenv("AppData");
    qunsetenv("KMX_ONLINE");
}

TForm1& WindowTest::makeWindow(bool withSettingsFolder)
{
    if (withSettingsFolder)
        std::filesystem::create_directories(appData->path() + "/VELMORA/VELMORA KMX232(485)");
    form = std::make_unique<TForm1>(QString::fromStdString(home->path()));
    // These lambdas capture this; the fixture owns the form and resets it in TearDown, so they
    // never outlive what they write to.
    form->dialogs.errorBox = [this](const QString& text) { errors << text; };
    form->dialogs.question = [this](const QString& text) {
        questions << text;
        return questionAnswer;
    };
    form->dialogs.saveDiscardCancel = [this](const QString& text, const QStringList&) {
        closeQuestions << text;
        return closeAnswer;
    };
    form->dialogs.setClipboardText = [](const QString&) {};
    form->dialogs.openFileName = [](const QString&, const QString&) { return QString(); };
    form->dialogs.saveFileName = [](const QString&, const QString&, const QString&) {
        return QString();
    };
    return *form;
}

TForm1& WindowTest::showWindow(bool withSettingsFolder)
{
    makeWindow(withSettingsFolder);
    form->show();
    return *form;
}

QString WindowTest::settingsFile() const
{
    return QString::fromStdString(appData->path()) + "/VELMORA/VELMORA KMX232(485)/config.ini";
}

QString WindowTest::panelMessage() const
{
    // Returns empty when the panel is hidden or showing another page, so a test can tell "no
    // message" apart from an old one.
    if (form->MESPANEL->isHidden() || form->MESPANEL->currentPage() != MessagePanel::MessagePage)
        return {};
    // A message shortened to fit its label is whole in the label's tooltip.
    const QLabel* label = form->MESPANEL->MESLABEL;
    // When the label's text was shortened, the tooltip holds the full message; otherwise the label
    // text is returned.
    return label->toolTip().isEmpty() ? label->text() : label->toolTip();
}

} // namespace kmx::test
