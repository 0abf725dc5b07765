#pragma once
// Command groups of kmxcfg. Each returns the process exit status:
// 0 success, 1 the operation failed (no modem answered, ...), 2 bad arguments or input.
#include <optional>
#include <string>
#include <vector>

namespace kmx::config
{
class ParamSet;
struct ConfigImage;
} // namespace kmx::config

namespace kmxcfg
{

using Args = std::vector<std::string>;

// Help text of each group, printed by "kmxcfg --help".
extern const char* const kIdentifyHelp;
extern const char* const kFileCommandsHelp;
extern const char* const kDeviceCommandsHelp;
extern const char* const kLinkOptionsHelp;
extern const char* const kNetCommandsHelp;
extern const char* const kFirmwareInfoHelp;
extern const char* const kFlashHelp;

int runIdentify(const Args& args);                             // identify --port P [--timeout S]
int runFileCommand(const std::string& name, const Args& args); // defaults, show, set
int runDeviceCommand(const std::string& name,
                     const Args& args); // read, write, restore, monitor, reset
int runBackups(const Args& args);       // backups --imei IMEI
int runFirmwareInfo(const Args& args);  // fwinfo FIRMWARE
int runFlash(const Args& args);         // flash --port P FIRMWARE [--yes|--no]
int runNetCommand(const std::string& name, const Args& args); // cloud, updates, fetch

// Opens a configuration file into the model; the exit status on failure (2: unreadable or
// not a configuration file), the reason printed.
std::optional<int> loadConfigFile(const std::string& path, kmx::config::ConfigImage& image,
                                  kmx::config::ParamSet& params);

} // namespace kmxcfg
