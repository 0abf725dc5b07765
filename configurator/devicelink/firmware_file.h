#pragma once
// A firmware file: a 512-byte header, then the image. The header is checked when the file is
// opened; the file stays open for the transfer, which reads it block by block.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/expected.h"

namespace kmx
{

class LanguageFile;

// Header layout (little-endian).
namespace fwheader
{
inline constexpr std::size_t kSize = 512;
inline constexpr std::size_t kMagic = 0;     // "QDFW"
inline constexpr std::size_t kHardware = 4;  // device type byte the firmware is for
inline constexpr std::size_t kVersion = 5;   // u8
inline constexpr std::size_t kImageSize = 8; // u32, bytes after the header
inline constexpr std::size_t kChecksum = 12; // u32, shown only
inline constexpr std::size_t kBuild1 = 20;   // u16
inline constexpr std::size_t kBuild2 = 22;   // u16
inline constexpr std::size_t kBuild3 = 24;   // u8
inline constexpr char kMagicText[] = "QDFW";
} // namespace fwheader

struct FirmwareHeader {
    std::array<std::uint8_t, fwheader::kSize> bytes{}; // sent as they stand with command 0x13
    std::uint8_t hardware = 0;
    std::uint8_t version = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t checksum = 0;
    std::uint16_t build1 = 0;
    std::uint16_t build2 = 0;
    std::uint8_t build3 = 0;

    // Header and image: what is sent, and the size command 0x12 announces.
    std::uint32_t fileSize() const
    {
        return imageSize + static_cast<std::uint32_t>(fwheader::kSize);
    }
};

enum class FirmwareProblem {
    Unreadable,  // the system could not open or read the file
    NotFirmware, // no "QDFW" at its start (catalogue message 13)
    OtherFamily, // made for another hardware family (catalogue message 12)
    Truncated,   // shorter than its header's image size + 512
};

struct FirmwareRefusal {
    FirmwareProblem problem = FirmwareProblem::NotFirmware;
    std::string systemReason;      // Unreadable: the system's text for the error
    std::uint64_t fileBytes = 0;   // Truncated: what the file holds ...
    std::uint64_t neededBytes = 0; // ... and what its header announces
};

// Checks the start of a firmware file (up to its first 512 bytes) of `fileBytes` bytes in
// all: the magic, then the family (low four bits of the hardware byte against those of
// `deviceType`, unless `hardwareOverride`), then that the whole image is there.
std::optional<FirmwareRefusal> checkFirmwareStart(ByteView start, std::uint64_t fileBytes,
                                                  std::uint8_t deviceType, bool hardwareOverride);

// The header fields of a file start that passed checkFirmwareStart.
FirmwareHeader decodeFirmwareHeader(ByteView start);

// A whole firmware file as a publisher builds it: the header with "QDFW", the fields of
// `fields` (its bytes and image size are ignored) and the size of `image`, then the image.
Bytes encodeFirmwareFile(const FirmwareHeader& fields, ByteView image);

// The message shown for a refused file: catalogue messages 13 and 12, or a text of the
// language file's "Firmware" section with the path and the system's reason or the sizes.
std::string firmwareRefusalText(const LanguageFile& lang, const std::string& path,
                                const FirmwareRefusal& refusal);

class FirmwareFile
{
public:
    // Opens and checks a firmware file; on refusal the file is closed again.
    static Expected<FirmwareFile> open(const std::string& path, std::uint8_t deviceType,
                                       bool hardwareOverride, const LanguageFile& lang);

    FirmwareFile(FirmwareFile&& other) noexcept;
    FirmwareFile& operator=(FirmwareFile&& other) noexcept;
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;
    ~FirmwareFile();

    const std::string& path() const { return path_; }
    const FirmwareHeader& header() const { return header_; }

    // Exactly `length` bytes from file position `position`; a file that has shrunk since it
    // was opened, or a read error, gives a message with the position instead.
    Expected<Bytes> read(std::uint64_t position, std::size_t length) const;

private:
    FirmwareFile(int fd, std::string path, const FirmwareHeader& header);
    int fd_ = -1;
    std::string path_;
    FirmwareHeader header_;
};

} // namespace kmx
