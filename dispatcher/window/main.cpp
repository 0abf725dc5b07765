// DispServerKMX: the dispatcher console of the modem server.
//   --home DIR         the folder of the pair tool com0com/setupc (default: $KMX_HOME,
//                      else the program's folder)
//   --screenshots DIR  log in to the server of the settings file, render every page to
//                      PNG files and exit
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "common/displaycheck.h"
#include "common/paths.h"
#include "desktop/frameprobe.h"
#include "desktop/windowcommandline.h"
#include "form1.h"
#include "screenshots.h"

namespace
{

const char* const kProgram = "DispServerKMX";

void printHelp()
{
    std::printf("usage: DispServerKMX [--home DIR] [--screenshots DIR] [--version]\n"
                "  The dispatcher console of Server_KMX. Its settings (server address, port,\n"
                "  login, protected password) are in <AppData>/VELMORA/ServerKMX/dispconfig.cfg\n"
                "  ($AppData, else $XDG_CONFIG_HOME, else ~/.config); that folder must exist\n"
                "  for them to be kept. DIR holds the pair tool com0com/setupc (default:\n"
                "  $KMX_HOME, else the program's folder). --screenshots DIR logs in to the\n"
                "  server of the settings file, renders every page to DIR and exits (no display\n"
                "  needed with QT_QPA_PLATFORM=offscreen). Qt's own options (-platform NAME ...)\n"
                "  are taken too.\n"
                "  The port defaults to 10301, the server's own dispatcher port (the first\n"
                "  design of the console said 10005, which no server of this system uses).\n"
                "  The forms are laid out in Tahoma: install fonts-wine, whose metric-\n"
                "  compatible Tahoma the console loads from /usr/share/wine/fonts.\n"
                "Exit status: 0 closed normally, 1 no display or the screenshots failed, 2 bad\n"
                "arguments.\n");
}

} // namespace

int main(int argc, char** argv)
{
    // readWindowCommandLine is given printHelp and decides whether the run ends here. When it sets
    // exitStatus (the help text gives 2 for bad arguments), main returns it before any Qt object
    // is made.
    const kmx::WindowCommandLine line = kmx::readWindowCommandLine(argc, argv, kProgram, printHelp);
    if (line.exitStatus)
        return *line.exitStatus;
    // The home folder is read from argv before QApplication is built, because QApplication takes
    // its own options, such as -platform, out of argc and argv.
    const QString home = QString::fromStdString(kmx::homeFolder(argc, argv));

    // The watch lives only across the construction of QApplication, where Qt opens its platform
    // and display. The optional lets it be destroyed right after, instead of at the end of main.
    std::optional<kmx::DisplayStartWatch> watch(std::in_place, kProgram);
    QApplication app(argc, argv);
    watch.reset();
    kmx::installFrameProbe(); // only for the window bench, when it asks
    app.setApplicationName("DispServerKMX");
    try {
        TForm1 form(home);
        // With --screenshots the form is not centred or shown here: renderAll shows it itself, and
        // reportScreenshots turns the list of written files into the exit status.
        if (!line.screenshotFolder.isEmpty()) {
            return kmx::reportScreenshots(Screenshots(form).renderAll(line.screenshotFolder),
                                          line.screenshotFolder);
        }
        // Centres the window on the free area of the primary screen. With an available area of
        // 1920x1040 (centre 960,520) and an 800x600 form (rect centre 399,299), it moves to
        // 561,221. Without a primary screen it keeps its default place.
        if (const QScreen* screen = app.primaryScreen())
            form.move(screen->availableGeometry().center() - form.rect().center());
        form.show();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, app.applicationName(), QString::fromUtf8(e.what()));
        return 1;
    }
}
