// ConfiguratorTKV405: the modem configurator.
//   --home DIR         folder of the language file and the Log folder
//   --screenshots DIR  render the window on every page to PNG files and exit
#include "form1.h"
#include "guardedapplication.h"
#include "screenshots.h"

#include "common/paths.h"
#include "configurator/net/server_endpoint.h"
#include "kmx_version.h"

#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv)
{
    QString screenshotFolder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "usage: ConfiguratorTKV405 [--home DIR] [--screenshots DIR]\n"
                "  The modem configurator. It finds a modem on the serial ports (declare a\n"
                "  simulated one with KMX_PORTS='PATH=STMicroelectronics ...'), reads and writes\n"
                "  its configuration and shows its live state. DIR holds the language file\n"
                "  lang_rq37.lng and the Log folder (default: $KMX_HOME, else the program's\n"
                "  folder; installed, the settings folder, with the language file from\n"
                "  ../share/kmx); the settings are in\n"
                "  <AppData>/VELMORA/VELMORA KMX232(485)/config.ini ($AppData, else\n"
                "  $XDG_CONFIG_HOME, else ~/.config). --screenshots DIR renders\n"
                "  the window on every page to PNG files in DIR and exits.\n"
                "  kmxcfg runs the same operations from the command line (kmxcfg --help).\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ConfiguratorTKV405 %s%s\n", KMX_VERSION_STRING, KMX_PUBLISHER_KEY_NOTE);
            return 0;
        }
        if (std::strcmp(argv[i], "--screenshots") == 0 && i + 1 < argc)
            screenshotFolder = QString::fromLocal8Bit(argv[i + 1]);
    }
    // Installed, its Log folder and temporary files go to the user's configurator folder.
    const std::string homePath = kmx::desktopHomeFolder(argc, argv, kmx::net::configuratorFolder());
    (void)kmx::makeFolders(homePath, 0700);
    const QString home = QString::fromStdString(homePath);

    GuardedApplication app(argc, argv);
    app.setApplicationName("ConfiguratorTKV405");
    try {
        TForm1 form(home);
        if (!screenshotFolder.isEmpty()) {
            form.show();
            const QStringList files = Screenshots(form).renderAll(screenshotFolder);
            for (const QString& f : files)
                std::printf("%s\n", qPrintable(f));
            if (files.isEmpty()) {
                std::fprintf(stderr, "cannot write screenshots to %s\n",
                             qPrintable(screenshotFolder));
                return 1;
            }
            return 0;
        }
        form.show();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, app.applicationName(), QString::fromUtf8(e.what()));
        return 1;
    }
}
