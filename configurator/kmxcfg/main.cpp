// kmxcfg: scripting companion of the configurator.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "commands.h"
#include "common/paths.h"
#include "common/programinfo.h"
#include "configurator/shell/lang/language_file.h"
#include "kmx_version.h"

namespace
{

// Writes the usage text to out. Each command group's text is included only when its KMXCFG_HAVE_
// macro is defined, so the help lists just the commands built into this binary.
void printHelp(std::FILE* out)
{
    std::fprintf(out, "Usage: kmxcfg COMMAND [ARGS]\n       kmxcfg --help | --version\n\n");
#ifdef KMXCFG_HAVE_IDENTIFY
    std::fprintf(out, "%s\n", kmxcfg::kIdentifyHelp);
#endif
#ifdef KMXCFG_HAVE_FILES
    std::fprintf(out, "%s\n", kmxcfg::kFileCommandsHelp);
#endif
#ifdef KMXCFG_HAVE_DEVICE
    std::fprintf(out, "%s\n", kmxcfg::kDeviceCommandsHelp);
    std::fprintf(out, "%s\n", kmxcfg::kFlashHelp);
#endif
#ifdef KMXCFG_HAVE_IDENTIFY
    std::fprintf(out, "%s\n\n", kmxcfg::kLinkOptionsHelp);
#endif
#ifdef KMXCFG_HAVE_FIRMWARE
    std::fprintf(out, "%s\n\n", kmxcfg::kFirmwareInfoHelp);
#endif
#ifdef KMXCFG_HAVE_NET
    std::fprintf(out, "%s\n", kmxcfg::kNetCommandsHelp);
#endif
    std::fprintf(out,
                 "Every command takes --home DIR: the folder of the language file lang_rq37.lng\n"
                 "and of the Log folder (default: $KMX_HOME, else kmxcfg's own folder).\n");
    std::fprintf(out, "Exit status: 0 success, 1 the operation failed, 2 bad arguments or an\n"
                      "unreadable or unfit input file.\n");
}

// The commands that show the catalogue's messages and the pages' texts.
bool usesLanguageFile(const std::string& command)
{
    // Only these commands check the language file first; restore, backups, defaults, show, set,
    // cloud, updates and fetch run without it.
    for (const char* c : {"identify", "read", "write", "monitor", "reset", "flash", "fwinfo"})
        if (command == c)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // No command at all is a usage error: the help goes to standard error and the exit status is
    // 2.
    if (argc < 2) {
        printHelp(stderr);
        return 2;
    }
    // "kmxcfg read --help" as well as "kmxcfg --help": one text covers every command.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printHelp(stdout);
            return 0;
        }
    }
    // Only as the command: "cloud get --version N" asks for an older configuration.
    if (std::strcmp(argv[1], "--version") == 0)
        return kmx::printVersion("kmxcfg", KMX_PUBLISHER_KEY_NOTE);
    const std::string command = argv[1];
    kmxcfg::Args args;
    // Arguments after the command are passed on unchanged, except each --home DIR pair, which is
    // removed. With several pairs the last DIR wins, because setenv is called with overwrite 1.
    for (int i = 2; i < argc; ++i) {
        // --home DIR stands for KMX_HOME: the language file and the Log folder's place.
        if (std::strcmp(argv[i], "--home") == 0) {
            // A --home that is the last argument has no DIR and ends with a usage error.
            if (i + 1 == argc)
                return kmx::usageError("kmxcfg", kmx::missingValue("--home"));
            ::setenv("KMX_HOME", argv[++i], 1);
        } else {
            args.emplace_back(argv[i]);
        }
    }
    // KMX_HOME is set before this lookup, so a --home DIR anywhere among the arguments decides
    // where locate looks. An unreadable file stops the command with status 1 and the errno text
    // from access().
    if (usesLanguageFile(command)) {
        const std::string path = kmx::LanguageFile::locate(kmx::homeFolder(0, nullptr));
        if (::access(path.c_str(), R_OK) != 0) {
            std::fprintf(stderr,
                         "kmxcfg: cannot read the language file %s (%s); the messages come from "
                         "it: it belongs beside kmxcfg, or in the folder given by --home or "
                         "KMX_HOME\n",
                         path.c_str(), std::strerror(errno));
            return 1;
        }
    }
#ifdef KMXCFG_HAVE_IDENTIFY
    // The first matching name dispatches, and the handler's return value becomes the process exit
    // status.
    if (command == "identify")
        return kmxcfg::runIdentify(args);
#endif
#ifdef KMXCFG_HAVE_DEVICE
    if (command == "read" || command == "write" || command == "restore" || command == "monitor" ||
        command == "reset")
        return kmxcfg::runDeviceCommand(command, args);
    if (command == "backups")
        return kmxcfg::runBackups(args);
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
    // Reached by an unknown name, or by a command whose group was not compiled in. A name starting
    // with "-", such as "-x", is reported as an unknown option; any other is reported as an
    // unknown command.
    return kmx::usageError("kmxcfg", command.starts_with("-")
                                         ? kmx::unknownOption(command)
                                         : "unknown command \"" + command + "\"");
}
