// UpdServer [--home DIR] [--update-port N] [--config-port N] [--update-bind ADDR]
// [--config-bind ADDR] [--pubkey FILE]: the update and configuration server, in the
// foreground. SIGTERM or SIGINT stops it.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

#include "common/filetransfer.h"
#include "common/paths.h"
#include "common/programinfo.h"
#include "updserver/updserver.h"

namespace
{

// Self-pipe: onSignal writes to [1] and the event loop watches [0]; both stay -1 until pipe2
// succeeds.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the event loop picks the byte up.
void onSignal(int sig)
{
    // The byte's value is never looked at: the reader drains the pipe and stops on any byte.
    const char b = static_cast<char>(sig);
    // write may change errno, and the code the signal interrupted may be about to read it, so it
    // is put back.
    const int saved = errno;
    // The write end is nonblocking, so a full pipe drops the byte instead of blocking inside the
    // handler; a byte already waiting triggers the stop anyway.
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &b, 1);
    errno = saved;
}

const char* const kUsage =
    "usage: UpdServer [--home DIR] [--update-port N] [--config-port N]\n"
    "                 [--update-bind ADDR] [--config-bind ADDR] [--pubkey FILE] [--version]\n"
    "  The update and configuration server of the configurator.\n"
    "  DIR (default: $KMX_HOME, else the program's folder) holds:\n"
    "    UpdServer.ini  section [Config]: updport (10500), confport (10890),\n"
    "                   updbind, confbind (the address each port listens on; empty: all),\n"
    "                   idletimeout (seconds a silent connection stays open, 30)\n"
    "                   section [Cloud]: Open (1: configurations without a site key are\n"
    "                   served too; default 0), Versions (kept per modem, 5), NamespaceMiB\n"
    "                   (one site key's quota, 64), TotalMiB (the whole configs/, 1024)\n"
    "    publisher.pub  the publisher's public key (updsign keygen); without it nothing is\n"
    "                   offered. --pubkey FILE names another.\n"
    "    Log/           the daily log\n"
    "    firmware/      firmware files, offered by the build in their names (_fwA_BBBB.CCCC)\n"
    "                   to modems of their header's type (else of its family)\n"
    "    releases/      configurator releases (...KMX..._vA.B.C.D...)\n"
    "                   Releases and firmware are offered only with their .sig, made by\n"
    "                   \"updsign sign\" over the file's name and bytes, verifying with the key.\n"
    "    configs/       configurations stored by the configurators under their IMEI, in a\n"
    "                   folder per site key (named by a hash of the key), the last\n"
    "                   versions of each kept\n"
    "  Links and names holding \"#\" in these folders are skipped. The options win over the\n"
    "  settings file.\n"
    "Exit status: 0 stopped by SIGTERM or SIGINT, 1 not started, 2 bad arguments.\n";

// Accepts 1 to 65535 only and leaves port untouched otherwise; 0 is refused because main uses 0 to
// mean the option was not given. "70000" gives false, and main returns a usage error.
bool portArgument(const char* text, std::uint16_t& port)
{
    const auto v = kmx::transfer::parseDecimal(text);
    if (!v || *v == 0 || *v > 65535)
        return false;
    port = static_cast<std::uint16_t>(*v);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Zero and empty optionals mean "not given": only options actually given replace the settings
    // file's values below.
    std::uint16_t updatePort = 0, configPort = 0;
    std::optional<std::string> updateBind, configBind, pubkey;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Checked before any option reads argv[i + 1], so an option with no value is reported as
        // missing instead of reading past argv.
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            return kmx::printVersion("UpdServer");
        } else if ((a == "--home" || a == "--update-port" || a == "--config-port" ||
                    a == "--update-bind" || a == "--config-bind" || a == "--pubkey") &&
                   !hasValue) {
            return kmx::usageError("UpdServer", kmx::missingValue(a));
        } else if (a == "--home") {
            // The value is only skipped here; homeFolder gets argc and argv itself below.
            ++i;
        } else if (a == "--update-port" || a == "--config-port") {
            // The ternary picks which variable the option writes; a bad value returns a usage
            // error naming the option and the text given.
            if (!portArgument(argv[i + 1], a == "--update-port" ? updatePort : configPort))
                return kmx::usageError("UpdServer",
                                       kmx::badValue(a, argv[i + 1], "a port from 1 to 65535"));
            ++i;
        } else if (a == "--update-bind" && hasValue) {
            updateBind = argv[++i];
        } else if (a == "--config-bind" && hasValue) {
            configBind = argv[++i];
        } else if (a == "--pubkey" && hasValue) {
            pubkey = argv[++i];
        } else {
            // Anything else, positional arguments included, is an unknown option.
            return kmx::usageError("UpdServer", kmx::unknownOption(a));
        }
    }
    // Arguments are all valid by now, so a home folder that cannot be made gives exit 1 ("not
    // started"), not 2.
    const std::string home = kmx::homeFolder(argc, argv);
    if (!kmx::makeFolders(home)) {
        std::fprintf(stderr, "UpdServer: cannot use the home folder %s\n", home.c_str());
        return 1;
    }
    // File first, then the options on top: an option wins over the settings file, as the usage
    // text says.
    kmx::updserver::Settings settings =
        kmx::updserver::Settings::read(home + "/" + kmx::updserver::Settings::kFileName);
    if (updatePort)
        settings.updatePort = updatePort;
    if (configPort)
        settings.configPort = configPort;
    if (updateBind)
        settings.updateBind = *updateBind;
    if (configBind)
        settings.configBind = *configBind;
    if (pubkey)
        settings.publisherKeyPath = *pubkey;

    // Made before the handlers are installed, so onSignal never writes to -1. Nonblocking lets the
    // drain loop end on an empty pipe; O_CLOEXEC keeps the descriptors out of any child process.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("UpdServer: pipe");
        return 1;
    }
    struct sigaction sa {
    };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART restarts system calls these signals interrupt instead of failing them with EINTR.
    // SIGPIPE is ignored next, so a write to a peer that has closed returns an error instead of
    // killing the process.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // Declared before the server and the notifier, so both are destroyed before it when main
    // returns.
    QCoreApplication app(argc, argv);
    kmx::updserver::UpdServer server(home);
    // A port that cannot be opened stops the program here with exit 1, so it never runs with only
    // one port.
    if (!server.start(settings)) {
        std::fprintf(stderr, "UpdServer: %s\n", server.error().c_str());
        return 1;
    }
    // A signal that came before this line left its byte in the pipe, so the notifier fires as soon
    // as the loop runs.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char b;
        // Reads until the nonblocking pipe is empty (read returns -1), so several signals give one
        // stop and the notifier does not fire again for old bytes.
        while (::read(signalPipe[0], &b, 1) > 0) {
        }
        // The server stops before the loop is left; quit makes app.exec return 0, the exit status
        // for SIGTERM or SIGINT.
        server.stop();
        app.quit();
    });
    std::fprintf(stderr, "UpdServer: home %s, update port %u, configuration port %u\n",
                 home.c_str(), unsigned(server.updatePort()), unsigned(server.configPort()));
    return app.exec();
}
