// ConfiguratorTKV405: the modem configurator.
//   --home DIR         folder of the language file and the Log folder
//   --screenshots DIR  render the window on every page to PNG files and exit
#include "form1.h"
#include "guardedapplication.h"
#include "screenshots.h"

#include "common/paths.h"

#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv)
{
    QString screenshotFolder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshots") == 0 && i + 1 < argc)
            screenshotFolder = QString::fromLocal8Bit(argv[i + 1]);
    }
    const QString home = QString::fromStdString(kmx::homeFolder(argc, argv));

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
