// kmxcfg fwinfo: opens a firmware file with the checks of the firmware page and prints what
// the page shows, without a modem.
#include <cstdio>
#include <string>

#include "commands.h"
#include "common/paths.h"
#include "common/programinfo.h"
#include "configurator/devicelink/firmware_file.h"
#include "configurator/devicelink/firmware_texts.h"
#include "configurator/shell/lang/language_file.h"

namespace kmxcfg
{

// Every usage error prints this text, so it has to match the options that runFirmwareInfo below
// accepts and the defaults it sets.
const char* const kFirmwareInfoHelp =
    "  fwinfo FIRMWARE [--type T] [--any-hardware] [--lang ru]\n"
    "      Checks a firmware file as the firmware page does and prints what the page\n"
    "      shows: the path, then the lines of FWVer, FWHARDVER, FWSize, FWCRC and\n"
    "      FWbuild. The file must be made for the family of device type T (decimal or\n"
    "      0x.., default 10, the type the configurator assumes before a modem answers);\n"
    "      --any-hardware accepts any family, as a bootloader that sets the hardware\n"
    "      override does. A file that is not firmware, is made for another family, is\n"
    "      shorter than its header announces or cannot be read ends with exit 2 and\n"
    "      the message the page shows (English unless --lang ru).";

namespace
{

int usage(const std::string& problem)
{
    // Returns 2, the same status as a refused file at the end of runFirmwareInfo, so a script sees
    // one code whenever nothing was checked.
    std::fprintf(stderr, "kmxcfg fwinfo: %s\nUsage:\n%s\n", problem.c_str(), kFirmwareInfoHelp);
    return 2;
}

bool parseType(const std::string& text, std::uint8_t& type)
{
    try {
        std::size_t used = 0;
        // Base 0 lets "0x1A" give 26 and "012" give 10 (octal). A used count short of the text
        // refuses "10abc". "-1" wraps to a huge value and fails the 0xFF check. Non-numbers and
        // overflow throw and are caught below.
        const unsigned long v = std::stoul(text, &used, 0);
        if (used != text.size() || v > 0xFF)
            return false;
        type = static_cast<std::uint8_t>(v);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int runFirmwareInfo(const Args& args)
{
    std::string path;
    std::uint8_t deviceType = 10;
    bool anyHardware = false;
    bool russian = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--type") {
            // The bound is checked before ++i, so a trailing "--type" is reported as missing
            // instead of reading past args.
            if (i + 1 >= args.size())
                return usage(kmx::missingValue(a));
            if (!parseType(args[++i], deviceType))
                return usage(
                    kmx::badValue(a, args[i], "a device type byte (0..255 or 0x00..0xFF)"));
        } else if (a == "--any-hardware") {
            anyHardware = true;
        } else if (a == "--lang") {
            if (i + 1 >= args.size())
                return usage(kmx::missingValue(a));
            // The value is tested at i + 1 before i moves, so the error quotes the bad word and
            // the loop still skips it on success.
            if (args[i + 1] != "ru" && args[i + 1] != "en")
                return usage(kmx::badValue(a, args[i + 1], "ru or en"));
            russian = args[++i] == "ru";
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option \"" + a + "\"");
        } else if (path.empty()) {
            path = a;
        } else {
            return usage("one firmware file only");
        }
    }
    if (path.empty())
        return usage("the firmware file is missing");

    // The language file comes from the home folder. Both the error message and the page labels
    // below are taken from it in the chosen language.
    const kmx::LanguageFile lang(kmx::LanguageFile::locate(kmx::homeFolder(0, nullptr)),
                                 russian ? "russian" : "english");
    const auto file = kmx::FirmwareFile::open(path, deviceType, anyHardware, lang);
    if (!file.ok()) {
        std::fprintf(stderr, "kmxcfg fwinfo: %s\n", file.error().c_str());
        return 2;
    }
    std::printf("%s\n", path.c_str());
    // The labels come in the page's own order, so the output lines follow the page from top to
    // bottom.
    for (const auto& label : kmx::firmwarePageTexts(file->header(), &lang))
        std::printf("%s\n", label.text.c_str());
    return 0;
}

} // namespace kmxcfg
