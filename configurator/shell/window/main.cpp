// ConfiguratorTKV405: the modem configurator.
//   --home DIR         folder of the language file and the Log folder
//   --screenshots DIR  render the window on every page to PNG files and exit
#include "form1.h"
#include "guardedapplication.h"
#include "screenshots.h"

#include "common/displaycheck.h"
#include "common/paths.h"
#include "common/programinfo.h"
#include "configurator/net/server_endpoint.h"
#include "kmx_version.h"

#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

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
    QString screenshotFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            printHelp();
            return 0;
        }
        if (a == "--version")
            return kmx::printVersion(kProgram, KMX_PUBLISHER_KEY_NOTE);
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
    // Installed, its Log folder and temporary files go to the user's configurator folder.
    const std::string homePath = kmx::desktopHomeFolder(argc, argv, kmx::net::configuratorFolder());
    (void)kmx::makeFolders(homePath, 0700);
    const QString home = QString::fromStdString(homePath);

    std::optional<kmx::DisplayStartWatch> watch(std::in_place, kProgram);
    GuardedApplication app(argc, argv);
    watch.reset();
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
