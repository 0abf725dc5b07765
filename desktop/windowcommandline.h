#pragma once
// The command line both window programs take: --help, --version, --home DIR (also
// --home=DIR), --screenshots DIR and Qt's own options (-platform NAME ...), each checked
// before the application object exists, and then whether a window can open at all.
#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

namespace kmx
{

struct WindowCommandLine {
    // Set when the program ends at once: 0 after --help or --version, 2 for a usage error
    // (one line on standard error), 1 when no window can open (one line on standard error).
    std::optional<int> exitStatus;
    // --screenshots DIR, or empty.
    QString screenshotFolder;
};

// `printHelp` prints the program's usage on standard output; `versionNote` goes after the
// version line of --version.
WindowCommandLine readWindowCommandLine(int argc, char** argv, const char* program,
                                        void (*printHelp)(), std::string_view versionNote = {});

// The files a --screenshots run wrote, one a line on standard output: 0; none, a line on
// standard error that names the folder: 1.
int reportScreenshots(const QStringList& files, const QString& folder);

} // namespace kmx
