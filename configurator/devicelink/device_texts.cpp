/*
 * Turns the codes a device answers with into text: a status byte into a message from the language
 * catalogue, a device type byte into a model name.
 */
#include "device_texts.h"

#include "configurator/shell/lang/language_file.h"

namespace kmx
{

std::string StatusToText(const LanguageFile& lang, std::uint8_t status)
{
    switch (status) {
    case 0:
        return lang.GetMessageA(18);
    case 1:
        return lang.GetMessageA(24);
    case 2:
        return lang.GetMessageA(27);
    case 3:
        return lang.GetMessageA(28);
    case 4:
        return lang.GetMessageA(29);
    case 5:
        return lang.GetMessageA(30);
    case 6:
        return lang.GetMessageA(31);
    case 7:
        return lang.GetMessageA(66);
    case 8:
        return lang.GetMessageA(65);
    case 9:
        return lang.GetMessageA(67);
    case 10:
        return lang.GetMessageA(68);
    case 11:
        return lang.GetMessageA(69);
    case 254:
        return lang.GetMessageA(51);
    case 255:
        return lang.GetMessageA(33);
    // Statuses without a catalogue message, 12 to 253, show their decimal number, so 12 gives
    // "Error: 12".
    default:
        return "Error: " + std::to_string(status);
    }
}

std::string TypeDeviceToString(std::uint8_t type)
{
    switch (type) {
    case 0x0A:
        return "2G KMX-232/485";
    case 0x1A:
        return "3G KMX-232/485";
    case 0x2A:
        return "NB-IoT KMX-232/485";
    // Only the three exact type bytes listed get a model name; any other byte lands here, even one
    // of the same family.
    default:
        return "unknow device";
    }
}

} // namespace kmx
