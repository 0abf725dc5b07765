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
#include <optional>
#include <string>
#include <string_view>

#include "common/displaycheck.h"
#include "common/paths.h"
#include "common/programinfo.h"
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
    QString screenshotFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            printHelp();
            return 0;
        }
        if (a == "--version")
            return kmx::printVersion(kProgram);
        if (a == "--home" || a == "--screenshots") {
            if (!hasValue)
                return kmx::usageError(kProgram, kmx::missingValue(a));
            if (a == "--screenshots")
                screenshotFolder = QString::fromLocal8Bit(argv[i + 1]);
            ++i;
        } else if (a.starts_with("--home=")) {
        } else if (const int arity = kmx::qtOptionArity(argv[i]); arity > 0) {
            if (arity == 2 && !hasValue)
                return kmx::usageError(kProgram, kmx::missingValue(a));
            i += arity - 1;
        } else {
            return kmx::usageError(kProgram, a.starts_with("-") ? kmx::unknownOption(a)
                                                                : "unexpected argument \"" +
                                                                      std::string(a) + "\"");
        }
    }
    if (const std::string problem = kmx::missingDisplay(argc, argv); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", kProgram, problem.c_str());
        return 1;
    }
    const QString home = QString::fromStdString(kmx::homeFolder(argc, argv));

    std::optional<kmx::DisplayStartWatch> watch(std::in_place, kProgram);
    QApplication app(argc, argv);
    watch.reset();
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
