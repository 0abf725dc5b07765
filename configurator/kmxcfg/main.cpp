// kmxcfg: scripting companion of the configurator.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "kmx_version.h"

namespace
{

void printHelp()
{
    std::printf("Usage: kmxcfg COMMAND [ARGS]\n\n");
#ifdef KMXCFG_HAVE_IDENTIFY
    std::printf("%s\n", kmxcfg::kIdentifyHelp);
#endif
#ifdef KMXCFG_HAVE_FILES
    std::printf("%s\n", kmxcfg::kFileCommandsHelp);
#endif
#ifdef KMXCFG_HAVE_DEVICE
    std::printf("%s\n", kmxcfg::kDeviceCommandsHelp);
    std::printf("%s\n", kmxcfg::kFlashHelp);
#endif
#ifdef KMXCFG_HAVE_IDENTIFY
    std::printf("%s\n\n", kmxcfg::kLinkOptionsHelp);
#endif
#ifdef KMXCFG_HAVE_FIRMWARE
    std::printf("%s\n\n", kmxcfg::kFirmwareInfoHelp);
#endif
#ifdef KMXCFG_HAVE_NET
    std::printf("%s\n", kmxcfg::kNetCommandsHelp);
#endif
    std::printf("Exit status: 0 success, 1 the operation failed, 2 bad arguments or input.\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        printHelp();
        return 2;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("kmxcfg %s%s\n", KMX_VERSION_STRING, KMX_PUBLISHER_KEY_NOTE);
        return 0;
    }
    // "kmxcfg read --help" as well as "kmxcfg --help": one text covers every command.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printHelp();
            return 0;
        }
    }
    const std::string command = argv[1];
    kmxcfg::Args args(argv + 2, argv + argc);
#ifdef KMXCFG_HAVE_IDENTIFY
    if (command == "identify")
        return kmxcfg::runIdentify(args);
#endif
#ifdef KMXCFG_HAVE_DEVICE
    if (command == "read" || command == "write" || command == "monitor" || command == "reset")
        return kmxcfg::runDeviceCommand(command, args);
    if (command == "flash")
        return kmxcfg::runFlash(args);
#endif
#ifdef KMXCFG_HAVE_FIRMWARE
    if (command == "fwinfo")
        return kmxcfg::runFirmwareInfo(args);
#endif
#ifdef KMXCFG_HAVE_FILES
    if (command == "defaults" || command == "show" || command == "set")
        return kmxcfg::runFileCommand(command, args);
#endif
#ifdef KMXCFG_HAVE_NET
    if (command == "cloud" || command == "updates" || command == "fetch")
        return kmxcfg::runNetCommand(command, args);
#endif
    std::fprintf(stderr, "kmxcfg: unknown command \"%s\" (see kmxcfg --help)\n", command.c_str());
    return 2;
}
