/*
 * Writes the command-line messages shared by every program. The %.*s conversions print
 * string_views, which need not end in a zero byte.
 */
#include "programinfo.h"

#include <cstdio>
#include <cstring>

#include "kmx_version.h"

namespace kmx
{

bool versionRequested(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // Arguments after "--" are operands, so a "--version" there is not a request.
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--version") == 0)
            return true;
    }
    return false;
}

int printVersion(std::string_view program, std::string_view note)
{
    // The note follows the version with no separator, so a caller supplies its own leading space.
    std::printf("%.*s %s%.*s\n", static_cast<int>(program.size()), program.data(),
                KMX_VERSION_STRING, static_cast<int>(note.size()), note.data());
    return 0;
}

int usageError(std::string_view program, std::string_view problem)
{
    const int n = static_cast<int>(program.size());
    // The program name is printed twice, once as the prefix and once in the --help pointer.
    std::fprintf(stderr, "%.*s: %.*s (see %.*s --help)\n", n, program.data(),
                 static_cast<int>(problem.size()), problem.data(), n, program.data());
    return kUsageErrorStatus;
}

std::string unknownOption(std::string_view option)
{
    return "unknown option \"" + std::string(option) + "\"";
}

std::string missingValue(std::string_view option)
{
    return std::string(option) + " needs a value";
}

std::string badValue(std::string_view option, std::string_view value, std::string_view wanted)
{
    return std::string(option) + " \"" + std::string(value) + "\": " + std::string(wanted);
}

} // namespace kmx
