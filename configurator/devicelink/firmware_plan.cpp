/*
 * Cuts a firmware transfer into blocks and builds its little-endian request payloads. Both block
 * finders go through blockAt, which clips a block to the end of its range. plan starts at an
 * offset and asks for the block right after each one until none is left. Serial blocks count image
 * offsets and are read 512 bytes further into the file; remote blocks count file offsets, which
 * are also their file positions.
 */
#include "firmware_plan.h"

#include <algorithm>

#include "firmware_file.h"

namespace kmx
{

namespace
{

std::optional<FirmwareBlock> blockAt(std::uint64_t end, std::uint32_t offset,
                                     std::uint16_t blockSize, std::uint64_t fileShift)
{
    // An offset at or past the end ends the transfer, so a block is never empty.
    if (offset >= end)
        return std::nullopt;
    // The last block is clipped: a 2500-byte image gives serial blocks of 1024, 1024 and 452
    // bytes.
    const auto length =
        static_cast<std::uint16_t>(std::min<std::uint64_t>(blockSize, end - offset));
    return FirmwareBlock{offset, offset + fileShift, length};
}

template <typename Next> std::vector<FirmwareBlock> plan(std::uint32_t from, Next next)
{
    std::vector<FirmwareBlock> blocks;
    for (auto b = next(from); b; b = next(b->offset + b->length))
        blocks.push_back(*b);
    return blocks;
}

} // namespace

std::optional<FirmwareBlock> serialBlockAt(const FirmwareHeader& header, std::uint32_t offset)
{
    return blockAt(header.imageSize, offset, kSerialFirmwareBlock, fwheader::kSize);
}

std::optional<FirmwareBlock> remoteBlockAt(const FirmwareHeader& header, std::uint32_t offset)
{
    return blockAt(header.fileSize(), offset, kRemoteFirmwareBlock, 0);
}

std::vector<FirmwareBlock> serialPlan(const FirmwareHeader& header)
{
    return plan(0, [&](std::uint32_t o) { return serialBlockAt(header, o); });
}

std::vector<FirmwareBlock> remotePlan(const FirmwareHeader& header, std::uint32_t resumeAt)
{
    return plan(resumeAt, [&](std::uint32_t o) { return remoteBlockAt(header, o); });
}

int firmwareProgress(std::uint64_t done, std::uint64_t total)
{
    // A zero total counts as finished and avoids dividing by zero; 300 of 1000 bytes gives 30.
    if (total == 0 || done >= total)
        return 100;
    return static_cast<int>(done * 100 / total);
}

Bytes firmwareSizePayload(const FirmwareHeader& header)
{
    return ByteBuilder().u32(header.fileSize()).take();
}

Bytes firmwareHeaderPayload(const FirmwareHeader& header)
{
    return ByteBuilder()
        .u16(static_cast<std::uint16_t>(fwheader::kSize))
        .bytes(header.bytes)
        .take();
}

Bytes firmwareBlockPayload(const FirmwareBlock& block, ByteView data)
{
    return ByteBuilder()
        .u32(block.offset)
        .u16(static_cast<std::uint16_t>(data.size()))
        .bytes(data)
        .take();
}

std::optional<FirmwareBlockRequest> parseFirmwareBlockPayload(ByteView payload)
{
    ByteReader r(payload);
    FirmwareBlockRequest request;
    request.offset = r.u32();
    const std::uint16_t count = r.u16();
    // Refused when fewer than six bytes arrive or the bytes after the count differ from it.
    if (!r.ok() || r.remaining() != count)
        return std::nullopt;
    request.data = r.bytes(count);
    return request;
}

} // namespace kmx
