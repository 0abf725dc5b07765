#pragma once
// A window program started where no window can open (no DISPLAY or WAYLAND_DISPLAY, or a
// display that does not answer) says so in one line on standard error and ends with exit
// status 1, instead of Qt's multi-line complaint and abort.
#include <QtGlobal>
#include <string>

namespace kmx
{

// Qt's own command-line options, which the application object takes out of the arguments:
// 0 not one of them, 1 a switch, 2 an option followed by its value.
int qtOptionArity(const char* argument);

// The reason no window can open, judged before the application object exists from the
// platform asked for (-platform NAME or QT_QPA_PLATFORM) and the display variables; empty
// when one may. A platform that needs no display (offscreen, minimal, vnc ...) always may.
std::string missingDisplay(int argc, char** argv);

// While it lives, a fatal message of the window system's start (a display that does not
// answer) ends the program with "PROGRAM: cannot open a window: REASON" and exit status 1;
// the window system's warnings before it are held back and the first one names the reason.
// Made before the application object, destroyed once it stands.
class DisplayStartWatch
{
public:
    explicit DisplayStartWatch(const char* program);
    ~DisplayStartWatch();
    DisplayStartWatch(const DisplayStartWatch&) = delete;
    DisplayStartWatch& operator=(const DisplayStartWatch&) = delete;

private:
    QtMessageHandler previous_;
};

} // namespace kmx
