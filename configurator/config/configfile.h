#pragma once
// Configuration files (.fcg): a 16-byte header ("CV", 0x0A, section count - 1 as a signed
// byte, twelve zeros), then sections of a 3-byte header (type, uint16 length) and data:
// type 1 the main block, type 2 the Modbus block, other types skipped.
#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "configurator/config/configimage.h"

namespace kmx::config
{

class ParamSet;

inline constexpr std::size_t kConfigFileSize = 16 + 3 + 512 + 3 + 512;
// Catalogue messages the file operations report.
inline constexpr int kMsgDefaultConfig = 0; // M0: the label after the defaults were loaded
inline constexpr int kMsgWrongHeader = 47;  // M47: not a configuration file

// The whole file as this system writes it (1046 bytes).
Bytes encodeConfigFile(const Block& main, const Block& modbus);

// Reads the sections of a file into the blocks, which keep whatever the file does not
// supply (a missing section, a file that ends inside a section). False when the header
// is wrong: the blocks are then untouched.
bool decodeConfigFile(ByteView file, Block& main, Block& modbus);

// The name of the current configuration file and the text of LConfigPath above the
// settings pages.
struct ConfigPath {
    std::string path;
    std::string label;     // the path and the date suffix; empty when labelMessage is set
    int labelMessage = -1; // the label shows this catalogue message instead (M0), or -1
};

// " (dd.mm.yyyy hh:mm:ss)" from the main block's timestamp, read without time-zone shift.
std::string dateSuffix(const Block& main);
// "default.fcg" shows M0; any other path shows itself followed by the date suffix.
ConfigPath SetConfigPath(const std::string& path, const Block& main);

struct SaveResult {
    bool ok = false;
    std::optional<BuildError> buildError; // the build failed: no file was created or changed
    std::string ioError;                  // the file could not be written: why
};
// Builds both blocks into image and writes the file to path, replacing it.
SaveResult SaveConfigToFile(const std::string& path, const ParamSet& params, ConfigImage& image,
                            const LocalClock& clock);

struct OpenResult {
    bool opened = false; // false: the file could not be opened, nothing changed
    int message = -1;    // kMsgWrongHeader when the header is wrong (nothing else changed)
    std::string ioError; // why it could not be opened
};
// Reads the file, applies both blocks to params and makes path the config path.
OpenResult OpenFromFile(const std::string& path, ConfigImage& image, ParamSet& params,
                        ConfigPath& configPath);
// The same for file contents already in memory.
OpenResult OpenFromContents(ByteView contents, const std::string& path, ConfigImage& image,
                            ParamSet& params, ConfigPath& configPath);

} // namespace kmx::config
