/*
 * Keeps a window program from ending in Qt's abort when no display can be reached. missingDisplay
 * checks the arguments and environment before the application object exists. DisplayStartWatch
 * covers a display that is named but does not answer: it installs a message handler that holds the
 * first window-system warning and turns the fatal message into one line on standard error and exit
 * status 1. The handler is a plain function, so it reads two file-scope variables that the watch's
 * constructor sets; a second watch overwrites the first's program name.
 */
#include "displaycheck.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kmx
{

namespace
{

// The first -platform or --platform followed by a value takes precedence over QT_QPA_PLATFORM. A
// flag at the very end, with no value after it, is ignored and the environment is used.
std::string platformAskedFor(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if ((a == "-platform" || a == "--platform") && i + 1 < argc)
            return argv[i + 1];
    }
    const char* env = std::getenv("QT_QPA_PLATFORM");
    return env != nullptr ? env : "";
}

// An empty variable counts the same as an absent one.
bool isSet(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

const char* watchedProgram = "";
std::string lastWarning; // the window system's first warning

void onStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Comparing only the first six bytes makes every category under qt.qpa, such as qt.qpa.xcb,
    // count as the window system.
    const bool windowSystem =
        context.category != nullptr && std::strncmp(context.category, "qt.qpa", 6) == 0;
    // A non-fatal message never ends the program. Only the first window-system warning is held
    // back; later ones and all other messages are printed at once.
    if (type != QtFatalMsg) {
        if (windowSystem && lastWarning.empty()) // the first names the cause
            lastWarning = text.toStdString();
        else
            std::fprintf(stderr, "%s\n", qPrintable(text));
        return;
    }
    // Qt's own text runs over several lines with a list of plugins; its first line is enough.
    std::string reason = lastWarning.empty() ? text.toStdString() : lastWarning;
    reason = reason.substr(0, reason.find('\n'));
    const char* display = std::getenv("DISPLAY");
    // Wayland is named when both variables are set; with neither, no place is named.
    const std::string where = isSet("WAYLAND_DISPLAY") ? std::string(" on Wayland")
                              : display != nullptr     ? std::string(" on display ") + display
                                                       : std::string();
    std::fprintf(stderr, "%s: cannot open a window%s: %s\n", watchedProgram, where.c_str(),
                 reason.c_str());
    std::fflush(stderr);
    // _Exit runs no destructors or atexit handlers, so the Qt code that was about to abort never
    // resumes. stderr is flushed by hand just before, because _Exit need not flush streams.
    std::_Exit(1);
}

} // namespace

int qtOptionArity(const char* argument)
{
    static const char* const withValue[] = {"-platform",        "-platformpluginpath",
                                            "-platformtheme",   "-plugin",
                                            "-qwindowgeometry", "-qwindowtitle",
                                            "-qwindowicon",     "-display",
                                            "-style",           "-stylesheet",
                                            "-geometry",        "-title",
                                            "-session",         "-name"};
    static const char* const switches[] = {"-reverse", "-nograb", "-dograb", "-sync",
                                           "-widgetcount"};
    // Qt takes its options with one dash or two.
    const char* a = std::strncmp(argument, "--", 2) == 0 ? argument + 1 : argument;
    for (const char* o : withValue)
        if (std::strcmp(a, o) == 0)
            return 2;
    for (const char* o : switches)
        if (std::strcmp(a, o) == 0)
            return 1;
    return 0;
}

std::string missingDisplay(int argc, char** argv)
{
    const std::string platform = platformAskedFor(argc, argv);
    // "xcb", "wayland", "wayland;xcb" ... or nothing (Qt picks one of the desktop's).
    const bool desktop = platform.empty() || platform.find("xcb") != std::string::npos ||
                         platform.find("wayland") != std::string::npos;
    if (!desktop || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
        return {};
    return "no display: DISPLAY and WAYLAND_DISPLAY are not set (start it in a desktop "
           "session, or with QT_QPA_PLATFORM=offscreen for --screenshots)";
}

DisplayStartWatch::DisplayStartWatch(const char* program)
{
    watchedProgram = program;
    // The held warning is cleared so that a new watch never reports the reason from an earlier
    // start.
    lastWarning.clear();
    // The previous handler is kept so the destructor can put it back.
    previous_ = qInstallMessageHandler(onStartMessage);
}

DisplayStartWatch::~DisplayStartWatch()
{
    qInstallMessageHandler(previous_);
}

} // namespace kmx
