// kmxcfg identify: the configurator's own search, headless. The given port is the remembered
// one and is declared as the modem's port; then the machine's port list is tried.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "common/paths.h"
#include "configurator/devicelink/device_link.h"
#include "configurator/devicelink/device_link_view.h"
#include "configurator/devicelink/device_texts.h"
#include "configurator/devicelink/link_session.h"
#include "configurator/devicelink/qt_serial_transport.h"
#include "configurator/devicelink/system_ports.h"
#include "configurator/shell/lang/language_file.h"

namespace kmxcfg
{

const char* const kIdentifyHelp =
    "  identify --port PORT [--timeout S] [--verbose]\n"
    "      Searches for a modem as the configurator does (PORT first, then every serial\n"
    "      port) and prints the port and model of the modem that answered, for example\n"
    "      \"/dev/ttyACM0: 3G KMX-232/485\". Gives up after S seconds (default 10);\n"
    "      --verbose shows the search and the frames in hexadecimal.";

namespace
{

// The window's part, headless: remembers what the search reports.
class ConsoleView : public kmx::DeviceLinkView
{
public:
    void ButtonEnabled(bool) override {}
    void SelectPage(int) override {}
    void enableFirmwareMenu() override {}
    void setDeviceCaption(const std::string& text) override
    {
        if (verbose)
            std::fprintf(stderr, "%s\n", text.c_str());
    }
    void clearMonitoringGrid() override {}
    void MessageShow(const std::string& text) override
    {
        std::fprintf(stderr, "kmxcfg: %s\n", text.c_str());
    }
    void ProgressStart(int, int, const std::string&) override {}
    void ProgressEnd(const std::string&) override {}
    bool traceVisible() const override { return verbose; }
    void appendTrace(const std::string& line) override
    {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    bool verbose = false;
};

int usage(const char* problem)
{
    std::fprintf(stderr, "kmxcfg identify: %s\nUsage:\n%s\n", problem, kIdentifyHelp);
    return 2;
}

} // namespace

int runIdentify(const Args& args)
{
    std::string portName;
    double timeout = 10;
    bool verbose = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port" && i + 1 < args.size()) {
            portName = args[++i];
        } else if (args[i] == "--timeout" && i + 1 < args.size()) {
            char* end = nullptr;
            timeout = std::strtod(args[++i].c_str(), &end);
            if (*end || !(timeout > 0 && timeout <= 3600))
                return usage("--timeout takes a number of seconds from 0 to 3600");
        } else if (args[i] == "--verbose") {
            verbose = true;
        } else {
            return usage(("unknown argument \"" + args[i] + "\"").c_str());
        }
    }
    if (portName.empty())
        return usage("--port is required");

    int argc = 1;
    char name[] = "kmxcfg";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    const kmx::LanguageFile lang(kmx::LanguageFile::pathInFolder(kmx::homeFolder(argc, argv)));
    kmx::SystemPorts ports; // the machine's ports and KMX_PORTS
    ports.declare(portName);
    kmx::QtSerialTransport transport;
    ConsoleView view;
    view.verbose = verbose;
    kmx::LinkSession session(transport, ports, view, lang);
    kmx::DeviceLink& link = session.link();

    int status = 1;
    std::string found;
    link.setModemAcceptedHook([&] {
        found = link.state().portName + ": " + kmx::TypeDeviceToString(link.state().deviceType);
        status = 0;
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    link.setBootloaderHook([&](std::uint8_t version, std::uint8_t hardware) {
        if (!kmx::isSupportedFamily(hardware))
            return; // a bootloader of another family: the search has stopped, time runs out
        found = link.state().portName + ": " + kmx::TypeDeviceToString(hardware) +
                " (bootloader v" + std::to_string(version >> 4) + "." +
                std::to_string(version & 0x0F) + ")";
        status = 0;
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });

    // As the window does when it is shown.
    session.start(kmx::SystemPorts::systemPortPath(portName));
    std::string givenPortError;
    QTimer::singleShot(0, [&] {
        session.onSearchTick(); // the given port at once
        givenPortError = link.lastOpenError();
    });
    QTimer::singleShot(static_cast<int>(timeout * 1000), &app, &QCoreApplication::quit);

    app.exec();
    session.stop();
    if (status == 0) {
        std::printf("%s\n", found.c_str());
        return 0;
    }
    std::fprintf(stderr, "kmxcfg identify: no modem answered within %g s\n", timeout);
    if (!givenPortError.empty())
        std::fprintf(stderr, "kmxcfg identify: %s\n", givenPortError.c_str());
    return 1;
}

} // namespace kmxcfg
