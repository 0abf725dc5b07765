/*
 * Builds the firmware page's texts from a decoded header and the bootloader's version byte, with
 * captions from the language file when one is given.
 */
#include "firmware_texts.h"

#include <cstdio>

#include "configurator/shell/lang/language_file.h"
#include "device_texts.h"
#include "firmware_file.h"

namespace kmx
{

namespace
{
std::string caption(const LanguageFile* lang, const char* key, const char* russian)
{
    // The Russian caption is also the default passed to GetString.
    return lang ? lang->GetString("Firmware", key, russian) : std::string(russian);
}
} // namespace

std::vector<monitoring::ControlText> firmwarePageTexts(const FirmwareHeader& header,
                                                       const LanguageFile* lang)
{
    char size[64];
    std::snprintf(size, sizeof size, "%lu byte(s)", static_cast<unsigned long>(header.fileSize()));
    char checksum[48];
    // At least four hex digits: a checksum of 0x1A shows as "0x001A".
    std::snprintf(checksum, sizeof checksum, "0x%.4X", static_cast<unsigned>(header.checksum));
    char build[64];
    // Zero-padded parts: 3, 12 and 5 give "0003.0012.05".
    std::snprintf(build, sizeof build, "%.4d.%.4d.%.2d", header.build1, header.build2,
                  header.build3);
    return {
        {"FWVer", caption(lang, "FWVer", "Версия прошивки: ") + std::to_string(header.version)},
        {"FWHARDVER",
         caption(lang, "FWHARDVER", "Версия железа: ") + TypeDeviceToString(header.hardware)},
        {"FWSize", caption(lang, "FWSize", "Размер прошивки: ") + size},
        {"FWCRC", caption(lang, "FWCRC", "Контрольная сумма: ") + checksum},
        {"FWbuild", caption(lang, "FWbuild", "Номер сборки: ") + build},
    };
}

std::string bootloaderVersionText(std::uint8_t version, const LanguageFile* lang)
{
    // The low nibble prints as a decimal number: 0x3A gives "v3.10".
    return caption(lang, "BootVer", "Версия загрузчика: ") + "v" + std::to_string(version >> 4) +
           "." + std::to_string(version & 0x0F);
}

bool bootloaderSetsHardwareOverride(std::uint8_t version, std::uint8_t hardware)
{
    // Hardware 0 counts only with major version 2: version 0x21 qualifies, 0x31 does not.
    return hardware == 0xFA || ((version >> 4) == 2 && hardware == 0);
}

} // namespace kmx
