#pragma once
// Firmware files for the tests of the firmware file, kmxcfg and the transfers.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/bytes.h"

namespace kmx::firmware_samples
{

struct FirmwareSample {
    std::uint8_t hardware = 0x0A;
    std::uint32_t imageSize = 2500;
    std::size_t extra = 0; // bytes after the image
    long missing = 0;      // bytes cut off the end
    const char* magic = "QDFW";
};

// Version 7, checksum 0x1A2B, build 15.42.7; image byte i is (i * 7 + 3) & 0xFF, so a block
// read from the wrong place shows.
inline std::string firmwareBytes(const FirmwareSample& s)
{
    std::string f(512 + s.imageSize + s.extra, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(f.data());
    std::memcpy(p, s.magic, 4);
    p[4] = s.hardware;
    p[5] = 7;
    putLe32(p + 8, s.imageSize);
    putLe32(p + 12, 0x1A2B);
    putLe16(p + 20, 15);
    putLe16(p + 22, 42);
    p[24] = 7;
    for (std::size_t i = 0; i < s.imageSize + s.extra; ++i)
        p[512 + i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
    f.resize(f.size() - static_cast<std::size_t>(s.missing));
    return f;
}

} // namespace kmx::firmware_samples
