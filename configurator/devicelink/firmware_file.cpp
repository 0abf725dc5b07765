/*
 * Checks, decodes and builds firmware files, and keeps one open for reading. FirmwareFile::open
 * reads the header-sized start with pread, refuses it through checkFirmwareStart and
 * firmwareRefusalText, then keeps the descriptor together with the decoded header; read later
 * fetches blocks at any position. encodeFirmwareFile writes the header fields at the same offsets
 * that decodeFirmwareHeader reads. A FirmwareFile owns its descriptor: moving it leaves -1 behind,
 * so only the last holder closes it.
 */
#include "firmware_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "configurator/shell/lang/language_file.h"
#include "configurator/shell/lang/text_format.h"

namespace kmx
{

namespace
{

// Largest image whose whole-file size still fits the 32-bit size and offset fields.
constexpr std::uint64_t kMaxImageSize = 0xFFFFFFFFull - fwheader::kSize;

std::string systemError(int error)
{
    return std::strerror(error);
}

} // namespace

std::optional<FirmwareRefusal> checkFirmwareStart(ByteView start, std::uint64_t fileBytes,
                                                  std::uint8_t deviceType, bool hardwareOverride)
{
    using namespace fwheader;
    // The checks run in order and the first failing one decides: magic, then family, then size. A
    // start too short to hold the magic counts as not firmware.
    if (start.size() < kMagic + 4 || std::memcmp(start.data() + kMagic, kMagicText, 4) != 0)
        return FirmwareRefusal{FirmwareProblem::NotFirmware, {}, 0, 0};
    // Only the low four bits of the hardware byte are compared, as isSupportedFamily does for the
    // type; hardwareOverride skips the check.
    if (start.size() > kHardware && !hardwareOverride &&
        (start[kHardware] & 0x0F) != (deviceType & 0x0F))
        return FirmwareRefusal{FirmwareProblem::OtherFamily, {}, 0, 0};
    std::uint64_t needed = kSize;
    // Without the size field, needed stays at the header size. Example: image size 1000 needs
    // kSize + 1000 bytes, so a file of kSize + 999 bytes is refused as truncated with both counts.
    if (start.size() >= kImageSize + 4) {
        const std::uint32_t imageSize = getLe32(start.data() + kImageSize);
        if (imageSize > kMaxImageSize)
            return FirmwareRefusal{FirmwareProblem::NotFirmware, {}, 0, 0};
        needed += imageSize;
    }
    if (start.size() < kSize || fileBytes < needed)
        return FirmwareRefusal{FirmwareProblem::Truncated, {}, fileBytes, needed};
    return std::nullopt;
}

FirmwareHeader decodeFirmwareHeader(ByteView start)
{
    using namespace fwheader;
    FirmwareHeader h;
    // At most kSize bytes are copied, so a longer view gives only its header.
    std::memcpy(h.bytes.data(), start.data(), std::min(start.size(), kSize));
    ByteReader r(h.bytes);
    r.seek(kHardware);
    h.hardware = r.u8();
    h.version = r.u8();
    r.seek(kImageSize);
    h.imageSize = r.u32();
    h.checksum = r.u32();
    r.seek(kBuild1);
    h.build1 = r.u16();
    h.build2 = r.u16();
    h.build3 = r.u8();
    return h;
}

Bytes encodeFirmwareFile(const FirmwareHeader& fields, ByteView image)
{
    using namespace fwheader;
    // Zero-filled, so header bytes that no field sets stay zero; the image starts right after the
    // header.
    Bytes f(kSize + image.size(), 0);
    std::uint8_t* p = f.data();
    std::memcpy(p + kMagic, kMagicText, 4);
    p[kHardware] = fields.hardware;
    p[kVersion] = fields.version;
    // The size field is taken from the image passed in; fields.imageSize is not used.
    putLe32(p + kImageSize, static_cast<std::uint32_t>(image.size()));
    putLe32(p + kChecksum, fields.checksum);
    putLe16(p + kBuild1, fields.build1);
    putLe16(p + kBuild2, fields.build2);
    p[kBuild3] = fields.build3;
    std::copy(image.begin(), image.end(), f.begin() + static_cast<std::ptrdiff_t>(kSize));
    return f;
}

std::string firmwareRefusalText(const LanguageFile& lang, const std::string& path,
                                const FirmwareRefusal& refusal)
{
    switch (refusal.problem) {
    case FirmwareProblem::NotFirmware:
        return lang.GetMessageA(13);
    case FirmwareProblem::OtherFamily:
        return lang.GetMessageA(12);
    case FirmwareProblem::Truncated:
        return formatText(lang.GetString("Firmware", "Truncated",
                                         "Файл прошивки %s обрезан: в нём %d байт, а по "
                                         "заголовку должно быть %d//\\ The firmware file %s is "
                                         "cut short: it holds %d bytes, its header announces %d"),
                          {path, static_cast<long long>(refusal.fileBytes),
                           static_cast<long long>(refusal.neededBytes)});
    // Unreadable leaves the switch and shares the final return, which also takes any value the
    // switch does not list.
    case FirmwareProblem::Unreadable:
        break;
    }
    return formatText(lang.GetString("Firmware", "Unreadable",
                                     "Не удалось открыть файл прошивки %s: %s//\\ Cannot open "
                                     "the firmware file %s: %s"),
                      {path, refusal.systemReason});
}

Expected<FirmwareFile> FirmwareFile::open(const std::string& path, std::uint8_t deviceType,
                                          bool hardwareOverride, const LanguageFile& lang)
{
    auto refuse = [&](const FirmwareRefusal& refusal) {
        return Expected<FirmwareFile>::failure(firmwareRefusalText(lang, path, refusal));
    };
    auto unreadable = [&](int error) {
        return refuse({FirmwareProblem::Unreadable, systemError(error), 0, 0});
    };
    // Without O_NONBLOCK a named pipe would hold the window until a writer comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return unreadable(errno);
    struct stat st {
    };
    // st starts zeroed, so when fstat fails S_ISDIR is false and errno is reported; a directory is
    // refused as EISDIR before any read.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return unreadable(error);
    }
    std::array<std::uint8_t, fwheader::kSize> start{};
    std::size_t got = 0;
    // pread at offset got keeps reading after a short read, and an interrupted call is retried.
    // The loop stops at kSize bytes or at the end of the file.
    while (got < start.size()) {
        const ssize_t n =
            ::pread(fd, start.data() + got, start.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return unreadable(error);
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // A file shorter than the header gives a shorter view, which checkFirmwareStart refuses.
    const ByteView read(start.data(), got);
    const auto fileBytes = static_cast<std::uint64_t>(st.st_size);
    // Every refusal closes the descriptor here; on success it passes to the FirmwareFile.
    if (auto refusal = checkFirmwareStart(read, fileBytes, deviceType, hardwareOverride)) {
        ::close(fd);
        return refuse(*refusal);
    }
    return FirmwareFile(fd, path, decodeFirmwareHeader(read));
}

FirmwareFile::FirmwareFile(int fd, std::string path, const FirmwareHeader& header)
    : fd_(fd), path_(std::move(path)), header_(header)
{
}

FirmwareFile::FirmwareFile(FirmwareFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), header_(other.header_)
{
}

// Closes the descriptor held before taking the other's; self-assignment is skipped so it does not
// close its own.
FirmwareFile& FirmwareFile::operator=(FirmwareFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        header_ = other.header_;
    }
    return *this;
}

FirmwareFile::~FirmwareFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Returns exactly length bytes from position, or a failure. pread leaves the descriptor's offset
// alone, so blocks can be read in any order. Example: on a 1000-byte file read(900, 200) gets 100
// bytes, then pread returns 0 and the failure names byte 1000.
Expected<Bytes> FirmwareFile::read(std::uint64_t position, std::size_t length) const
{
    Bytes data(length);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n =
            ::pread(fd_, data.data() + got, length - got, static_cast<off_t>(position + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Expected<Bytes>::failure(path_ + ": reading " + std::to_string(length) +
                                            " bytes at " + std::to_string(position) + ": " +
                                            systemError(errno));
        if (n == 0)
            return Expected<Bytes>::failure(
                path_ + ": the file ends at byte " + std::to_string(position + got) +
                ", the block at " + std::to_string(position) + " needs " + std::to_string(length) +
                " bytes (the file was changed after it was opened)");
        got += static_cast<std::size_t>(n);
    }
    return data;
}

} // namespace kmx
