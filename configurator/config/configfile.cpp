/*
 * Reads and writes the .fcg container around the two 512-byte blocks. encodeConfigFile writes the
 * fixed two-section layout. decodeConfigFile and checkConfigFile walk the same section chain: the
 * first overlays whatever bytes exist onto the caller's blocks, and the second demands complete,
 * well-formed blocks. The Save and Open functions join this with ConfigImage, which builds blocks
 * from the parameter set or applies them back, and with SetConfigPath, which makes the label for
 * the current file.
 */
#include "configurator/config/configfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "common/atomicfile.h"
#include "common/crc16.h"
#include "configurator/config/paramset.h"

namespace kmx::config
{
namespace
{

constexpr std::size_t kFileHeader = 16;
// Positions are 16-bit, so no section starts beyond 65535 and no read reaches past
// 65535 + 512: the rest of a longer file can never be reached.
constexpr std::size_t kReachable = 65536 + kBlockSize;

// Copies the bytes of the file present at pos into block; the rest keeps its content.
void readSection(ByteView file, std::size_t pos, Block& block)
{
    // A section that begins at or past the end supplies nothing.
    if (pos >= file.size())
        return;
    // Example: a 600-byte file and pos 531 copy 69 bytes; bytes 69..511 of the block keep their
    // old values.
    const std::size_t n = std::min(kBlockSize, file.size() - pos);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(pos), n, block.begin());
}

} // namespace

Bytes encodeConfigFile(const Block& main, const Block& modbus)
{
    ByteBuilder out;
    // Count byte 1 means two sections (count minus one). With the twelve zeros the header is 16
    // bytes, and each section adds 3 + 512, giving 1046.
    out.u8('C').u8('V').u8(0x0A).u8(0x01).fill(0, 12);
    out.u8(1).u16(kBlockSize).bytes(main);
    out.u8(2).u16(kBlockSize).bytes(modbus);
    return out.take();
}

FileResult decodeConfigFile(ByteView file, Block& main, Block& modbus)
{
    // Only the low nibble of byte 2 is tested, so 0x1A or 0xFA pass as well.
    if (file.size() < kFileHeader || file[0] != 0x43 || file[1] != 0x56 || (file[2] & 0x0F) != 0x0A)
        return Failure{FileError{FileFault::WrongHeader, "wrong file header", kMsgWrongHeader, {}}};
    // The loop runs count + 1 times, so byte 1 reads two sections. A byte of 0x80..0xFF is
    // negative and reads none, which still succeeds with both blocks unchanged.
    int sections = static_cast<std::int8_t>(file[3]);
    std::uint16_t pos = kFileHeader;
    while (sections >= 0) {
        if (std::size_t(pos) + 3 > file.size())
            break; // announced but beyond the end: supplies nothing
        const std::uint8_t type = file[pos];
        const std::uint16_t length = getLe16(file.data() + pos + 1);
        // pos is 16-bit and wraps past 65535, so the walk stays within the first kReachable bytes;
        // the bounded count ends it even when the lengths make it circle.
        pos = static_cast<std::uint16_t>(pos + 3);
        // A type 1 or 2 section always supplies 512 bytes; its length only places the next.
        if (type == 1)
            readSection(file, pos, main);
        else if (type == 2)
            readSection(file, pos, modbus);
        // A length below 512 puts the next section header inside this section's data; a later
        // section of the same type overwrites the bytes it supplies.
        pos = static_cast<std::uint16_t>(pos + length);
        --sections;
    }
    return {};
}

Expected<void, std::string> checkConfigFile(ByteView file)
{
    if (file.size() < kFileHeader || file[0] != 0x43 || file[1] != 0x56 || (file[2] & 0x0F) != 0x0A)
        return Failure{std::string("not a configuration file (wrong file header)")};
    int sections = static_cast<std::int8_t>(file[3]);
    std::uint16_t pos = kFileHeader;
    bool found[2] = {false, false};
    while (sections >= 0) {
        if (std::size_t(pos) + 3 > file.size())
            break;
        const std::uint8_t type = file[pos];
        const std::uint16_t length = getLe16(file.data() + pos + 1);
        // Unlike the decoder, start is computed in size_t, so the bounds test and the reported
        // offset do not wrap.
        const std::size_t start = std::size_t(pos) + 3;
        if (type == 1 || type == 2) {
            const char* what = type == 1 ? "main block" : "Modbus block";
            if (start + kBlockSize > file.size())
                return Failure{std::string(what) + " at offset " + std::to_string(start) +
                               ": cut short (" + std::to_string(file.size() - start) +
                               " of 512 bytes)"};
            const std::uint8_t* b = file.data() + start;
            // Same header bytes as writeHeader: signature, 1, the type, 2.
            if (b[0] != 0xAD || b[1] != 1 || b[2] != type || b[3] != 2)
                return Failure{std::string(what) + " at offset " + std::to_string(start) +
                               ": wrong block header"};
            if (getLe16(b + 510) != crc16Modbus(ByteView(b, 510)))
                return Failure{std::string(what) + " at offset " + std::to_string(start) +
                               ": wrong CRC"};
            // A duplicate section is checked again and simply keeps the flag set.
            found[type - 1] = true;
        }
        pos = static_cast<std::uint16_t>(start + length);
        --sections;
    }
    // Example: a file whose count byte is 0 has one section, so at least one of these two checks
    // fails.
    if (!found[0])
        return Failure{std::string("no main block")};
    if (!found[1])
        return Failure{std::string("no Modbus block")};
    return {};
}

std::string dateSuffix(const Block& main)
{
    const std::time_t t = static_cast<std::time_t>(blockTimestamp(main));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[48];
    // %.2d pads to two digits like %02d; the year prints in full.
    std::snprintf(buf, sizeof buf, " (%.2d.%.2d.%.2d %.2d:%.2d:%.2d)", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

ConfigPath SetConfigPath(const std::string& path, const Block& main)
{
    // Only the exact string matches; a path with a folder in front gets the dated label.
    if (path == "default.fcg")
        return {path, {}, kMsgDefaultConfig};
    return {path, path + dateSuffix(main), -1};
}

FileResult SaveConfigToFile(const std::string& path, const ParamSet& params, ConfigImage& image,
                            const LocalClock& clock)
{
    // On a conversion error ReadConfigFromObjects leaves image as it was, and no file is written.
    // After a successful build image holds the new blocks even if the write below fails.
    if (auto built = image.ReadConfigFromObjects(params, clock); !built)
        return Failure{FileError{FileFault::Build, built.error().message, -1, built.error()}};
    const Bytes contents = encodeConfigFile(image.main, image.modbus);
    // A failed save keeps the old file whole.
    if (auto saved = replaceFileContents(path, contents, true); !saved)
        return Failure{FileError{FileFault::Io, saved.error(), -1, {}}};
    return {};
}

FileResult OpenFromContents(ByteView contents, const std::string& path, ConfigImage& image,
                            ParamSet& params, ConfigPath& configPath)
{
    // A wrong header returns before anything is applied. A valid header may still leave parts of
    // the blocks as they were, and those parts are applied to params too.
    if (auto decoded = decodeConfigFile(contents, image.main, image.modbus); !decoded)
        return decoded;
    image.WriteConfigToObjects(params);
    configPath = SetConfigPath(path, image.main);
    return {};
}

FileResult OpenFromFile(const std::string& path, ConfigImage& image, ParamSet& params,
                        ConfigPath& configPath)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return Failure{FileError{FileFault::Io, std::strerror(errno), -1, {}}};
    // At most kReachable bytes are read, since the decoder can never reach anything beyond them.
    Bytes contents(kReachable);
    const std::size_t n = std::fread(contents.data(), 1, contents.size(), f);
    const bool failed = std::ferror(f) != 0;
    // errno is saved before fclose, which may change it.
    const int readErrno = errno;
    std::fclose(f);
    if (failed) // a folder, or an I/O error: it cannot be read as a file
        return Failure{FileError{FileFault::Io, std::strerror(readErrno), -1, {}}};
    contents.resize(n);
    return OpenFromContents(contents, path, image, params, configPath);
}

} // namespace kmx::config
