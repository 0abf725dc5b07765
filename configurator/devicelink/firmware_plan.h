#pragma once
// What the two firmware transfers send: the blocks, the request payloads and the progress.
// On the serial link the bootloader takes the image in 1024-byte blocks addressed by image
// offset (the header went before with command 0x13); on a remote link the running
// application takes the whole file, header included, in 512-byte blocks by file offset.
#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"

namespace kmx
{

struct FirmwareHeader;

inline constexpr std::uint16_t kSerialFirmwareBlock = 1024;
inline constexpr std::uint16_t kRemoteFirmwareBlock = 512;

struct FirmwareBlock {
    std::uint32_t offset = 0; // sent in the request: image offset (serial), file offset (remote)
    std::uint64_t filePosition = 0; // where its bytes are in the firmware file
    std::uint16_t length = 0;
    bool operator==(const FirmwareBlock&) const = default;
};

// The block at `offset`, or none when the transfer is complete. Never an empty block.
std::optional<FirmwareBlock> serialBlockAt(const FirmwareHeader& header, std::uint32_t offset);
std::optional<FirmwareBlock> remoteBlockAt(const FirmwareHeader& header, std::uint32_t offset);

// Every block of a whole transfer, in order (remote: from `resumeAt`).
std::vector<FirmwareBlock> serialPlan(const FirmwareHeader& header);
std::vector<FirmwareBlock> remotePlan(const FirmwareHeader& header, std::uint32_t resumeAt = 0);

// Percent shown by the progress bar: done × 100 / total, at most 100.
int firmwareProgress(std::uint64_t done, std::uint64_t total);

// Request payloads (little-endian).
Bytes firmwareSizePayload(const FirmwareHeader& header);   // 0x12: u32 whole-file size
Bytes firmwareHeaderPayload(const FirmwareHeader& header); // 0x13: u16 512, header bytes
Bytes firmwareBlockPayload(const FirmwareBlock& block,
                           ByteView data); // 0x14 / 0xD1: u32 offset, u16 n, n bytes

// A block request as the modem reads it; none when the payload is short or its count does
// not match the bytes that follow.
struct FirmwareBlockRequest {
    std::uint32_t offset = 0;
    ByteView data;
};
std::optional<FirmwareBlockRequest> parseFirmwareBlockPayload(ByteView payload);

} // namespace kmx
