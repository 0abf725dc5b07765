#pragma once
// Command groups of kmxcfg. Each returns the process exit status:
// 0 success, 1 the operation failed (no modem answered, ...), 2 bad arguments or input.
#include <string>
#include <vector>

namespace kmxcfg
{

using Args = std::vector<std::string>;

// Help text of each group, printed by "kmxcfg --help".
extern const char* const kIdentifyHelp;
extern const char* const kFileCommandsHelp;

int runIdentify(const Args& args);                             // identify --port P [--timeout S]
int runFileCommand(const std::string& name, const Args& args); // defaults, show, set

} // namespace kmxcfg
