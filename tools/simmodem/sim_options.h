#pragma once
// The command line of simmodem.
#include <string>
#include <vector>

#include "common/expected.h"
#include "modem_runner.h"
#include "modem_state.h"
#include "tcp_link.h"

namespace kmx::sim
{

struct Options {
    ModemState state = ModemState::fresh();
    Faults faults;
    std::string linkPath;
    std::string configPath;                // start with this file's blocks
    std::string savePath;                  // write the blocks here on exit
    std::string firmwarePath;              // every firmware file the modem takes whole goes here
    std::string makeFirmwarePath;          // only write a sample firmware file here
    std::optional<std::uint32_t> resumeAt; // an interrupted remote transfer stopped here ...
    std::string resumeFile;                // ... of this firmware file
    LineSettings line;
    std::optional<DialTarget> dial; // over TCP instead of a pseudo-terminal
    bool redial = false;            // dial again when the connection ends
    bool verbose = false;
    bool help = false;
};

extern const char* const kUsage;

// The options of `args` (without the program name), or what is wrong with them.
Expected<Options> parseOptions(const std::vector<std::string>& args);

// Puts the blocks of a configuration file into the state; the error says why it could not.
std::string loadConfigFile(const std::string& path, ModemState& state);
// Writes the state's blocks as a configuration file, replacing it; the error says why not.
std::string saveConfigFile(const std::string& path, const ModemState& state);
// Puts the first `offset` bytes of a firmware file into the state as an interrupted remote
// transfer, through the same checks as blocks that come over the link.
std::string loadInterruptedTransfer(const std::string& path, std::uint32_t offset,
                                    ModemState& state);

} // namespace kmx::sim
