#pragma once
// Texts of the device link that come from the device's codes.
#include <cstdint>
#include <string>

namespace kmx
{

class LanguageFile;

// The text of a device status byte: a catalogue message, or "Error: " and the number.
std::string StatusToText(const LanguageFile& lang, std::uint8_t status);

// The model name of a device type byte ("3G KMX-232/485", or "unknow device").
std::string TypeDeviceToString(std::uint8_t type);

// The family code of a device type byte is its low four bits; the configurator serves 0xA.
inline constexpr std::uint8_t kDeviceFamily = 0x0A;
inline bool isSupportedFamily(std::uint8_t type)
{
    return (type & 0x0F) == kDeviceFamily;
}

} // namespace kmx
