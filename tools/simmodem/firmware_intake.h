#pragma once
// A firmware file as the modem takes it in, header first, with the checks a modem makes: the
// announced size within its flash, the header's magic and image size, the blocks in order
// and within the file. Two ways in: the bootloader's sequence (size, header, image blocks by
// image offset, end) and the running application's blocks by file offset, which may resume
// where an interrupted transfer stopped. Pure: bytes in, a status out.
#include <cstdint>

#include "common/bytes.h"

namespace kmx::sim
{

// The application flash of the modem: the largest image it takes.
inline constexpr std::uint32_t kFlashSize = 1024 * 1024;
inline constexpr std::uint16_t kBootBlockMax = 1024;  // command 0x14
inline constexpr std::uint16_t kRemoteBlockMax = 512; // command 0xD1

class FirmwareIntake
{
public:
    // The status bytes of the answers (the device status codes).
    enum Result : std::uint8_t {
        Ok = 0,
        OutOfSequence = 2, // command failed: wrong step, wrong offset, not a firmware header
        WrongLength = 3,
        WrongSize = 10,
    };

    // Bootloader sequence: start (0x10), whole-file size (0x12), header (0x13), image block
    // at an image offset (0x14), end (0x15).
    void start();
    Result announceSize(std::uint32_t fileSize);
    Result takeHeader(ByteView header);
    Result takeImageBlock(std::uint32_t imageOffset, ByteView data);
    Result finish();

    // Application sequence (0xD1): a block at a file offset. Offset 0 starts over; any other
    // offset must continue exactly where the file stands. `complete()` tells when the last
    // byte is in.
    Result takeFileBlock(std::uint32_t fileOffset, ByteView data);

    // Nothing held any more (a finished file was taken, or a refused one dropped).
    void clear();

    const Bytes& file() const { return file_; }
    std::uint32_t received() const { return static_cast<std::uint32_t>(file_.size()); }
    // The whole-file size, once announced or read from the header; 0 before.
    std::uint32_t fileSize() const { return fileSize_; }
    bool complete() const { return fileSize_ != 0 && file_.size() == fileSize_; }
    // Part of a file is held and more is awaited.
    bool partial() const { return !file_.empty() && !complete(); }
    // The firmware version byte of the header, once it has arrived (0 before).
    std::uint8_t version() const;

private:
    enum class Step { Idle, Started, Sized, Receiving };
    // Checks as much of a header as `start` holds: the magic, the image size.
    Result checkHeader(ByteView start) const;
    Step step_ = Step::Idle;
    std::uint32_t fileSize_ = 0;
    Bytes file_;
};

} // namespace kmx::sim
