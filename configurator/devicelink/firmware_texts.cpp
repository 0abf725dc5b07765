#include "firmware_texts.h"

#include <cstdio>

#include "device_texts.h"
#include "firmware_file.h"

namespace kmx
{

std::vector<monitoring::ControlText> firmwarePageTexts(const FirmwareHeader& header)
{
    char size[64];
    std::snprintf(size, sizeof size, "Размер прошивки: %lu byte(s)",
                  static_cast<unsigned long>(header.fileSize()));
    char checksum[48];
    std::snprintf(checksum, sizeof checksum, "Контрольная сумма: 0x%.4X",
                  static_cast<unsigned>(header.checksum));
    char build[64];
    std::snprintf(build, sizeof build, "Номер сборки: %.4d.%.4d.%.2d", header.build1, header.build2,
                  header.build3);
    return {
        {"FWVer", "Версия прошивки: " + std::to_string(header.version)},
        {"FWHARDVER", "Версия железа: " + TypeDeviceToString(header.hardware)},
        {"FWSize", size},
        {"FWCRC", checksum},
        {"FWbuild", build},
    };
}

std::string bootloaderVersionText(std::uint8_t version)
{
    return "Версия загрузчика: v" + std::to_string(version >> 4) + "." +
           std::to_string(version & 0x0F);
}

bool bootloaderSetsHardwareOverride(std::uint8_t version, std::uint8_t hardware)
{
    return hardware == 0xFA || ((version >> 4) == 2 && hardware == 0);
}

} // namespace kmx
