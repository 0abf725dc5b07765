// kmxcfg flash: the firmware page's update, run by the window's own link session with a
// console view: the file checked as the page checks it, the modem restarted into its
// bootloader, the image sent, and the modem waited for until it runs its application again.
#include <cstdio>
#include <string>

#include "commands.h"
#include "configurator/devicelink/firmware_file.h"
#include "console_link.h"
#include "flash_run.h"

namespace kmxcfg
{

const char* const kFlashHelp =
    "  flash --port PORT|--listen PORT FIRMWARE [--yes|--no] [options]\n"
    "      Writes the firmware file FIRMWARE into the modem as the firmware page does:\n"
    "      the file is checked first (not firmware, made for another family or shorter\n"
    "      than its header announces: exit 2, nothing sent), a modem running its\n"
    "      application is restarted into its bootloader, the image goes in 1024-byte\n"
    "      blocks, and the modem is restarted. Exit 0 once the modem answers in\n"
    "      application mode again; 1 on an error status, a time-out or a modem that\n"
    "      does not come back within --timeout seconds. Progress goes to standard\n"
    "      error: a bar on a terminal, else one line per percent. With --password\n"
    "      the password is given first (a protected modem ignores the restart).\n"
    "      With --listen the modem dials in and takes the file over TCP in 512-byte\n"
    "      blocks while its application runs (it installs it itself); exit 0 once it\n"
    "      has confirmed the last block.\n"
    "      --yes / --no answer the question whether an interrupted transfer of a remote\n"
    "      modem resumes; without either the question is asked on the terminal. --yes\n"
    "      also lets --password go to a modem that dialed in without reporting its IMEI.\n";

namespace
{

int usage(const std::string& problem)
{
    std::fprintf(stderr, "kmxcfg flash: %s\nUsage:\n%s\n%s\n", problem.c_str(), kFlashHelp,
                 kLinkOptionsHelp);
    return 2;
}

} // namespace

int runFlash(const Args& args)
{
    LinkOptions options;
    std::string path;
    std::optional<bool> resume;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string problem;
        if (takeLinkOption(args, i, options, problem)) {
            if (!problem.empty())
                return usage(problem);
        } else if (args[i] == "--yes" || args[i] == "--no") {
            if (resume && *resume != (args[i] == "--yes"))
                return usage("--yes and --no exclude each other");
            resume = args[i] == "--yes";
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return usage("unknown option \"" + args[i] + "\"");
        } else if (path.empty()) {
            path = args[i];
        } else {
            return usage("one firmware file only");
        }
    }
    if (const std::string problem = linkTargetProblem(options); !problem.empty())
        return usage(problem);
    if (path.empty())
        return usage("FIRMWARE is required");

    // Yes to the resume question is yes to sending the password to a modem without an IMEI.
    options.yes = resume.value_or(false);
    ConsoleLink console(options);
    // What can be told without the modem is told before the port is touched; the family
    // needs the modem's type and is checked once it has answered.
    if (const auto checked = kmx::FirmwareFile::open(path, 10, true, console.lang()); !checked) {
        printError("flash", checked.error());
        return 2;
    }
    FlashRun run(console, path, resume);
    if (!console.run([&] { run.begin(); }))
        return 1;
    return console.status();
}

} // namespace kmxcfg
