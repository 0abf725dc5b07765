#pragma once
// Texts of the firmware page: what an open firmware file holds, and the bootloader's version.
#include <cstdint>
#include <string>
#include <vector>

#include "monitoring_texts.h"

namespace kmx
{

struct FirmwareHeader;
class LanguageFile;

// The labels FWVer, FWHARDVER, FWSize, FWCRC and FWbuild, in this order. Their captions come
// from the section "Firmware" of the language file (keys named after the labels); without
// one, or for a missing key, the Russian caption.
std::vector<monitoring::ControlText> firmwarePageTexts(const FirmwareHeader& header,
                                                       const LanguageFile* lang = nullptr);

// "Версия загрузчика: v2.1" for version byte 0x21 (major in the high four bits); the caption
// is "Firmware"/"BootVer".
std::string bootloaderVersionText(std::uint8_t version, const LanguageFile* lang = nullptr);

// A bootloader that does not know its hardware accepts firmware of any family: hardware
// byte 0xFA, or a version 2 bootloader that reports hardware 0.
bool bootloaderSetsHardwareOverride(std::uint8_t version, std::uint8_t hardware);

} // namespace kmx
