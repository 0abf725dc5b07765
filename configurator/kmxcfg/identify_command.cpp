// kmxcfg identify: the configurator's own search, headless. The given port is the remembered
// one and is declared as the modem's port; then the machine's port list is tried.
#include <cstdio>
#include <string>

#include "commands.h"
#include "configurator/devicelink/device_texts.h"
#include "console_link.h"

namespace kmxcfg
{

const char* const kIdentifyHelp =
    "  identify --port PORT|--listen PORT [--timeout S] [--verbose]\n"
    "      Searches for a modem as the configurator does (PORT first, then every serial\n"
    "      port) and prints the port and model of the modem that answered, for example\n"
    "      \"/dev/ttyACM0: 3G KMX-232/485\"; with --listen, the address of the modem that\n"
    "      dialed in takes the port's place. Gives up after S seconds (default 10);\n"
    "      --verbose shows the search and the frames in hexadecimal.";

namespace
{

int usage(const std::string& problem)
{
    std::fprintf(stderr, "kmxcfg identify: %s\nUsage:\n%s\n", problem.c_str(), kIdentifyHelp);
    return 2;
}

} // namespace

int runIdentify(const Args& args)
{
    LinkOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string problem;
        if (!takeLinkOption(args, i, options, problem))
            return usage("unknown argument \"" + args[i] + "\"");
        if (!problem.empty())
            return usage(problem);
    }
    if (const std::string problem = linkTargetProblem(options); !problem.empty())
        return usage(problem);

    ConsoleLink console(options);
    kmx::LinkSession& session = console.session();
    std::string found;
    console.onBootloader = [&](std::uint8_t version, std::uint8_t hardware) {
        if (!kmx::isSupportedFamily(hardware))
            return; // a bootloader of another family: the search has stopped, time runs out
        found = console.modemPlace() + ": " + kmx::TypeDeviceToString(hardware) + " (bootloader v" +
                std::to_string(version >> 4) + "." + std::to_string(version & 0x0F) + ")";
        console.quit(0);
    };
    const bool connected = console.run([&] {
        const kmx::LinkState& s = session.state();
        found = console.modemPlace() + ": " + kmx::TypeDeviceToString(s.deviceType);
        console.quit(0);
    });
    if (!connected)
        return 1;
    std::printf("%s\n", found.c_str());
    return 0;
}

} // namespace kmxcfg
