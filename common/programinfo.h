#pragma once
// What every program of the system does the same way on its command line:
// "--version" prints the program's name and the version built in on standard output
// (exit 0); a usage error is one line on standard error that names the option and the
// value, then a pointer to --help (exit 2).
#include <string>
#include <string_view>

namespace kmx
{

inline constexpr int kUsageErrorStatus = 2;

// True when "--version" is among the arguments (before a "--").
bool versionRequested(int argc, char** argv);
// "PROGRAM VERSION" and `note` on standard output; returns the exit status 0.
int printVersion(std::string_view program, std::string_view note = {});
// "PROGRAM: PROBLEM (see PROGRAM --help)" on standard error; returns the exit status 2.
int usageError(std::string_view program, std::string_view problem);
// The problem texts of a usage error, so that every program words them alike.
std::string unknownOption(std::string_view option);
std::string missingValue(std::string_view option);
std::string badValue(std::string_view option, std::string_view value, std::string_view wanted);

} // namespace kmx
