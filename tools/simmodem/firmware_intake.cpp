/*
 * Collects a firmware file in `file_`, header first, and checks it against the modem's flash size.
 * The bootloader path must follow the steps Started, Sized and Receiving in order. The application
 * path instead uses `fileSize_` == 0 to mean the size is not yet known from the header. `file_`
 * keeps the finished bytes until `clear()`.
 */
#include "firmware_intake.h"

#include <cstring>

#include "configurator/devicelink/firmware_file.h"

namespace kmx::sim
{

namespace
{
constexpr std::uint32_t kHeaderSize = fwheader::kSize;
// The largest file is a full flash image plus its header.
constexpr std::uint32_t kMaxFileSize = kFlashSize + kHeaderSize;

void append(Bytes& to, ByteView data)
{
    to.insert(to.end(), data.begin(), data.end());
}
} // namespace

void FirmwareIntake::start()
{
    clear();
    step_ = Step::Started;
}

void FirmwareIntake::clear()
{
    step_ = Step::Idle;
    fileSize_ = 0;
    file_.clear();
}

std::uint8_t FirmwareIntake::version() const
{
    return file_.size() > fwheader::kVersion ? file_[fwheader::kVersion] : 0;
}

FirmwareIntake::Result FirmwareIntake::checkHeader(ByteView start) const
{
    // Only the fields already present are checked, so a partial header with no magic yet passes.
    if (start.size() >= fwheader::kMagic + 4 &&
        std::memcmp(start.data() + fwheader::kMagic, fwheader::kMagicText, 4) != 0)
        return OutOfSequence;
    if (start.size() >= fwheader::kImageSize + 4) {
        const std::uint32_t image = getLe32(start.data() + fwheader::kImageSize);
        if (image == 0 || image > kFlashSize)
            return WrongSize;
    }
    return Ok;
}

FirmwareIntake::Result FirmwareIntake::announceSize(std::uint32_t fileSize)
{
    if (step_ != Step::Started)
        return OutOfSequence;
    // The announced size must leave at least one image byte, so a size equal to the header size
    // alone is refused.
    if (fileSize <= kHeaderSize || fileSize > kMaxFileSize)
        return WrongSize;
    fileSize_ = fileSize;
    step_ = Step::Sized;
    return Ok;
}

FirmwareIntake::Result FirmwareIntake::takeHeader(ByteView header)
{
    if (header.size() != kHeaderSize)
        return WrongLength;
    if (step_ != Step::Sized)
        return OutOfSequence;
    if (const Result r = checkHeader(header); r != Ok)
        return r;
    // For example, an image size of 0x100 requires an announced size of 0x100 plus the header
    // size.
    if (getLe32(header.data() + fwheader::kImageSize) + kHeaderSize != fileSize_)
        return WrongSize;
    file_.assign(header.begin(), header.end());
    step_ = Step::Receiving;
    return Ok;
}

FirmwareIntake::Result FirmwareIntake::takeImageBlock(std::uint32_t imageOffset, ByteView data)
{
    if (data.empty() || data.size() > kBootBlockMax)
        return WrongLength;
    // Image offsets exclude the header that `file_` already holds, so each block must begin
    // exactly where the previous one ended.
    if (step_ != Step::Receiving || imageOffset + kHeaderSize != file_.size())
        return OutOfSequence;
    if (file_.size() + data.size() > fileSize_)
        return WrongSize;
    append(file_, data);
    return Ok;
}

FirmwareIntake::Result FirmwareIntake::finish()
{
    if (step_ != Step::Receiving)
        return OutOfSequence;
    if (!complete())
        return WrongSize;
    // Returning to Idle keeps `file_` for the caller to read.
    step_ = Step::Idle;
    return Ok;
}

FirmwareIntake::Result FirmwareIntake::takeFileBlock(std::uint32_t fileOffset, ByteView data)
{
    if (data.empty() || data.size() > kRemoteBlockMax)
        return WrongLength;
    // Offset 0 drops whatever was held, even a complete file.
    if (fileOffset == 0)
        clear();
    else if (fileOffset != file_.size() || complete())
        return OutOfSequence;
    if (fileSize_ != 0 && file_.size() + data.size() > fileSize_)
        return WrongSize;
    // The block is built into a copy, so a refused block leaves `file_` as it was.
    Bytes next = file_;
    append(next, data);
    if (fileSize_ == 0) {
        // The header is checked as it comes in; once it is whole, the file's size is known.
        if (const Result r = checkHeader(next); r != Ok) {
            clear();
            return r;
        }
        if (next.size() >= kHeaderSize)
            fileSize_ = getLe32(next.data() + fwheader::kImageSize) + kHeaderSize;
        // If a block overruns the size just read from the header, `fileSize_` is reset while
        // `file_` is left unchanged, so a resent block reads the header again.
        if (fileSize_ != 0 && next.size() > fileSize_) {
            fileSize_ = 0;
            return WrongSize;
        }
    }
    file_ = std::move(next);
    return Ok;
}

} // namespace kmx::sim
