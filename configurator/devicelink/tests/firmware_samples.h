#pragma once
// Firmware files for the tests of the firmware file, kmxcfg and the transfers.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "configurator/devicelink/firmware_file.h"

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
    FirmwareHeader fields;
    fields.hardware = s.hardware;
    fields.version = 7;
    fields.checksum = 0x1A2B;
    fields.build1 = 15;
    fields.build2 = 42;
    fields.build3 = 7;
    Bytes image(s.imageSize + s.extra);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
    const Bytes file = encodeFirmwareFile(fields, image);
    std::string f(file.begin(), file.end());
    putLe32(reinterpret_cast<std::uint8_t*>(f.data()) + fwheader::kImageSize, s.imageSize);
    std::memcpy(f.data(), s.magic, 4);
    f.resize(f.size() - static_cast<std::size_t>(s.missing));
    return f;
}

} // namespace kmx::firmware_samples
