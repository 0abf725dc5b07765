// File commands of kmxcfg: defaults, show, set. (Being filled in: until the configuration
// file codec lands, they report that they are unavailable.)
#include <cstdio>

#include "commands.h"

namespace kmxcfg
{

const char* const kFileCommandsHelp =
    "Configuration files: defaults, show, set (not yet available).";

int runFileCommand(const std::string& name, const Args&)
{
    std::fprintf(stderr, "kmxcfg %s: not available in this build yet\n", name.c_str());
    return 1;
}

} // namespace kmxcfg
