// DispServerKMX: the dispatcher console of the modem server.
//   --home DIR         the folder of the pair tool com0com/setupc (default: $KMX_HOME,
//                      else the program's folder)
//   --screenshots DIR  log in to the server of the settings file, render every page to
//                      PNG files and exit
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>
#include <cstring>
#include <exception>

#include "common/paths.h"
#include "form1.h"
#include "screenshots.h"

int main(int argc, char** argv)
{
    QString screenshotFolder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "usage: DispServerKMX [--home DIR] [--screenshots DIR]\n"
                "  The dispatcher console of Server_KMX. Its settings (server address, port,\n"
                "  login, protected password) are in <AppData>/VELMORA/ServerKMX/dispconfig.cfg\n"
                "  ($AppData, else $XDG_CONFIG_HOME, else ~/.config); that folder must exist\n"
                "  for them to be kept. DIR holds the pair tool com0com/setupc (default:\n"
                "  $KMX_HOME, else the program's folder). --screenshots DIR logs in to the\n"
                "  server of the settings file, renders every page to DIR and exits.\n"
                "  The port defaults to 10301, the server's own dispatcher port (the first\n"
                "  design of the console said 10005, which no server of this system uses).\n"
                "  The forms are laid out in Tahoma: install fonts-wine, whose metric-\n"
                "  compatible Tahoma the console loads from /usr/share/wine/fonts.\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--screenshots") == 0 && i + 1 < argc)
            screenshotFolder = QString::fromLocal8Bit(argv[i + 1]);
    }
    const QString home = QString::fromStdString(kmx::homeFolder(argc, argv));

    QApplication app(argc, argv);
    app.setApplicationName("DispServerKMX");
    try {
        TForm1 form(home);
        if (!screenshotFolder.isEmpty()) {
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
        if (const QScreen* screen = app.primaryScreen())
            form.move(screen->availableGeometry().center() - form.rect().center());
        form.show();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, app.applicationName(), QString::fromUtf8(e.what()));
        return 1;
    }
}
