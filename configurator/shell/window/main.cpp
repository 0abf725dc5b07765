// ConfiguratorTKV405: the modem configurator.
//   --home DIR         folder of the language file and the Log folder
//   --screenshots DIR  render the window on every page to PNG files and exit
#include "form1.h"
#include "guardedapplication.h"
#include "screenshots.h"

#include "common/displaycheck.h"
#include "common/paths.h"
#include "configurator/net/server_endpoint.h"
#include "desktop/frameprobe.h"
#include "desktop/windowcommandline.h"
#include "kmx_version.h"

#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

namespace
{

const char* const kProgram = "ConfiguratorTKV405";

void printHelp()
{
    std::printf(
        "usage: ConfiguratorTKV405 [--home DIR] [--screenshots DIR] [--version]\n"
        "  The modem configurator. It finds a modem on the serial ports (declare a\n"
        "  simulated one with KMX_PORTS='PATH=STMicroelectronics ...'), reads and writes\n"
        "  its configuration and shows its live state. DIR holds the language file\n"
        "  lang_rq37.lng and the Log folder (default: $KMX_HOME, else the program's\n"
        "  folder; installed, the settings folder, with the language file from\n"
        "  ../share/kmx); the settings are in\n"
        "  <AppData>/VELMORA/VELMORA KMX232(485)/config.ini ($AppData, else\n"
        "  $XDG_CONFIG_HOME, else ~/.config). --screenshots DIR renders\n"
        "  the window on every page to PNG files in DIR and exits (no display needed with\n"
        "  QT_QPA_PLATFORM=offscreen). Qt's own options (-platform NAME ...) are taken too.\n"
        "  kmxcfg runs the same operations from the command line (kmxcfg --help).\n"
        "Exit status: 0 closed normally, 1 no display or the screenshots failed, 2 bad\n"
        "arguments.\n");
}

} // namespace

int main(int argc, char** argv)
{
    const kmx::WindowCommandLine line =
        kmx::readWindowCommandLine(argc, argv, kProgram, printHelp, KMX_PUBLISHER_KEY_NOTE);
    // An exit status is set when the program must end before any window opens (help, version, or
    // bad arguments, which give 2). It becomes the return value.
    if (line.exitStatus)
        return *line.exitStatus;
    // Installed, its Log folder and temporary files go to the user's configurator folder.
    const std::string homePath = kmx::desktopHomeFolder(argc, argv, kmx::net::configuratorFolder());
    (void)kmx::makeFolders(homePath, 0700);
    // This folder is handed to the window, which takes the language file and the Log folder from
    // it.
    const QString home = QString::fromStdString(homePath);

    // The watch is created just before the application and reset just after. It therefore covers
    // only the QApplication construction, where the connection to the display is made.
    std::optional<kmx::DisplayStartWatch> watch(std::in_place, kProgram);
    GuardedApplication app(argc, argv);
    watch.reset();
    kmx::installFrameProbe(); // only for the window bench, when it asks
    app.setApplicationName("ConfiguratorTKV405");
    try {
        // The window is built inside the try block. An exception thrown while building it, or
        // while running, ends with a message box and status 1.
        TForm1 form(home);
        if (!line.screenshotFolder.isEmpty()) {
            form.show();
            // The form is shown before rendering so it is laid out. The status from
            // reportScreenshots is returned and the event loop never starts.
            return kmx::reportScreenshots(Screenshots(form).renderAll(line.screenshotFolder),
                                          line.screenshotFolder);
        }
        form.show();
        return app.exec();
    } catch (const std::exception& e) {
        // The message box has no parent because the form was destroyed when the try block was
        // left.
        QMessageBox::critical(nullptr, app.applicationName(), QString::fromUtf8(e.what()));
        return 1;
    }
}
