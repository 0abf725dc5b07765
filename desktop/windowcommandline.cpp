/*
 * Checks a window program's arguments before the application object exists. readWindowCommandLine
 * walks argv once. It ends at once for help or version, skips --home and Qt's own options with
 * their values, and records the screenshot folder. It stops at the first bad argument with a usage
 * error, and only checks for a display when every argument passes. reportScreenshots turns the
 * list of written files into output and an exit status.
 */
#include "windowcommandline.h"

#include "common/displaycheck.h"
#include "common/programinfo.h"

#include <cstdio>
#include <string>

namespace kmx
{

WindowCommandLine readWindowCommandLine(int argc, char** argv, const char* program,
                                        void (*printHelp)(), std::string_view versionNote)
{
    WindowCommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // The next word is taken as the value even if it begins with "-".
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            printHelp();
            line.exitStatus = 0;
            return line;
        }
        if (a == "--version") {
            line.exitStatus = printVersion(program, versionNote);
            return line;
        }
        if (a == "--home" || a == "--screenshots") {
            if (!hasValue) {
                line.exitStatus = usageError(program, missingValue(a));
                return line;
            }
            if (a == "--screenshots")
                line.screenshotFolder = QString::fromLocal8Bit(argv[i + 1]);
            // Skips the value word; --home's value is not read here.
            ++i;
        } else if (a.starts_with("--home=")) {
        } else if (const int arity = qtOptionArity(argv[i]); arity > 0) {
            if (arity == 2 && !hasValue) {
                line.exitStatus = usageError(program, missingValue(a));
                return line;
            }
            i += arity - 1;
        } else {
            line.exitStatus = usageError(program, a.starts_with("-") ? unknownOption(a)
                                                                     : "unexpected argument \"" +
                                                                           std::string(a) + "\"");
            return line;
        }
    }
    // Reached only without an early return, so usage errors are reported before any display
    // problem.
    if (const std::string problem = missingDisplay(argc, argv); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
        line.exitStatus = 1;
    }
    return line;
}

int reportScreenshots(const QStringList& files, const QString& folder)
{
    for (const QString& f : files)
        std::printf("%s\n", qPrintable(f));
    // An empty list means nothing was written, which gives status 1.
    if (!files.isEmpty())
        return 0;
    std::fprintf(stderr, "cannot write screenshots to %s\n", qPrintable(folder));
    return 1;
}

} // namespace kmx
