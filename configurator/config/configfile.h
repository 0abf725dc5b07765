#pragma once
// Configuration files (.fcg): a 16-byte header ("CV", 0x0A, section count - 1 as a signed
// byte, twelve zeros), then sections of a 3-byte header (type, uint16 length) and data:
// type 1 the main block, type 2 the Modbus block, other types skipped.
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/expected.h"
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

// Why a configuration file was not opened or saved.
enum class FileFault {
    Io,          // it could not be read or written; message says why
    WrongHeader, // not a configuration file (catalogue message M47); nothing changed
    Build,       // a numeric field does not convert; nothing was written
};
struct FileError {
    FileFault code = FileFault::Io;
    std::string message; // Io: the system's reason; Build: the conversion error
    int catalogue = -1;  // the catalogue message the window shows for it, or -1
    BuildError build;    // Build: the field and why
};
using FileResult = Expected<void, FileError>;

// Reads the sections of a file into the blocks, which keep whatever the file does not
// supply (a missing section, a file that ends inside a section). A wrong header is a
// WrongHeader error: the blocks are then untouched.
FileResult decodeConfigFile(ByteView file, Block& main, Block& modbus);

// Whether the bytes are a whole configuration file, as a file sent to or taken from the
// configuration server must be: the file header, a main and a Modbus section each with
// 512 bytes present, each block with its header (0xAD 1 kind 2) and a right CRC. The
// problem says what is wrong and where.
Expected<void, std::string> checkConfigFile(ByteView file);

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

// Builds both blocks into image and writes the file to path, replacing it. A Build error
// creates or changes no file; an Io error leaves the old file whole.
FileResult SaveConfigToFile(const std::string& path, const ParamSet& params, ConfigImage& image,
                            const LocalClock& clock);

// Reads the file, applies both blocks to params and makes path the config path. On an
// error (Io, WrongHeader) nothing changes.
FileResult OpenFromFile(const std::string& path, ConfigImage& image, ParamSet& params,
                        ConfigPath& configPath);
// The same for file contents already in memory.
FileResult OpenFromContents(ByteView contents, const std::string& path, ConfigImage& image,
                            ParamSet& params, ConfigPath& configPath);

} // namespace kmx::config
