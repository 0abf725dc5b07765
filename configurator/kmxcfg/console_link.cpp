/*
 * Runs kmxcfg's device commands against a modem through a LinkSession. The modem is found either
 * by searching serial ports starting at --port, or, with --listen, by waiting for one to dial in
 * over TCP through RemoteConfig. takeLinkOption and linkTargetProblem parse and check the options.
 * ConsoleLink owns the Qt application, the session and the remote objects, and acts as the
 * session's user interface, turning its messages into standard error output and optional
 * callbacks. run() starts the session, arms a time limit and runs the event loop until quit(). The
 * operation is launched once a modem is accepted or, when allowed, the bootloader is found.
 */
#include "console_link.h"

#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/dailylog.h"
#include "common/inifile.h"
#include "common/paths.h"
#include "common/programinfo.h"
#include "configurator/config/editrules.h"
#include "configurator/config/paramset.h"
#include "configurator/net/remote/allowlist.h"
#include "configurator/net/remote/qt_remote_listener.h"
#include "configurator/net/remote/remote_config.h"
#include "configurator/net/server_endpoint.h"

namespace kmxcfg
{

const char* const kLinkOptionsHelp =
    "  Options of the device commands:\n"
    "      --port PORT     the modem's port, tried first (a path, or a system name such\n"
    "                      as ttyACM0); then every serial port of the machine is tried\n"
    "      --listen PORT   instead of --port: opens the remote-configuration port (0 for\n"
    "                      any free one, printed), waits for a modem to dial in over\n"
    "                      TCP and serves it as on USB; the traffic is traced to the\n"
    "                      daily log in the Log folder of the home folder; a caller\n"
    "                      that has not identified as a KMX modem within 30 s is\n"
    "                      dropped and the next one served\n"
    "      --allow CIDR    with --listen: only callers from these networks (\"10.0.0.0/8\",\n"
    "                      \"192.0.2.7\"; several separated by commas, or the option\n"
    "                      repeated); default RemoteAllow in the settings file, else all\n"
    "                      Before a configuration or a password goes to the modem that\n"
    "                      dialed in, \"kmxcfg: caller ADDRESS:PORT, model M, IMEI N\" is\n"
    "                      printed on standard error\n"
    "      --yes           with --listen (read, write, restore, reset, flash): sends the\n"
    "                      configuration or the password even to a modem that has not\n"
    "                      reported its IMEI; without it such a modem gets neither (exit 1)\n"
    "      --timeout S     seconds the command may take: the search (or the wait for\n"
    "                      the call) and, for read, write and reset, the operation\n"
    "                      (default 10)\n"
    "      --password N    answers the modem's request for its access password\n"
    "      --lang ru       messages in Russian (default English)\n"
    "      --verbose       the search, the messages and the frames in hexadecimal";

// Consumes args[i] when it is a link option and advances i past its value. It returns false for
// any other argument so the caller can try its own options. A missing or bad value still returns
// true, with problem set.
bool takeLinkOption(const Args& args, std::size_t& i, LinkOptions& options, std::string& problem)
{
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    // --verbose takes no value, so it is handled before the check for one.
    if (a == "--verbose") {
        options.verbose = true;
        return true;
    }
    if (a != "--port" && a != "--timeout" && a != "--password" && a != "--lang" &&
        a != "--listen" && a != "--allow")
        return false;
    if (!hasValue) {
        problem = a + " needs a value";
        return true;
    }
    const std::string& v = args[++i];
    if (a == "--port") {
        options.port = v;
    } else if (a == "--allow") {
        if (const auto list = kmx::AllowList::parse(v); !list || list->empty())
            problem = kmx::badValue(a, v, "networks as ADDRESS[/BITS], separated by commas");
        else
            options.allow += (options.allow.empty() ? "" : ",") + v;
    } else if (a == "--listen") {
        const auto n = kmx::config::UserStrToInt(v);
        // Beyond the range check, only plain digits pass. 0 is accepted and asks for any free
        // port.
        if (!n || *n < 0 || *n > 65535 || v.find_first_not_of("0123456789") != std::string::npos)
            problem = kmx::badValue(a, v, "a port number from 0 to 65535");
        else
            options.listen = static_cast<std::uint16_t>(*n);
    } else if (a == "--timeout") {
        char* end = nullptr;
        // The end pointer rejects trailing characters and the comparison rejects NaN. "2.5" gives
        // 2.5 s, while "0", "3601" and "5s" are refused.
        options.timeout = std::strtod(v.c_str(), &end);
        if (v.empty() || *end || !(options.timeout > 0 && options.timeout <= 3600))
            problem = kmx::badValue(a, v, "a number of seconds above 0, at most 3600");
    } else if (a == "--password") {
        const auto n = kmx::config::UserStrToInt(v);
        // Only the lower bound is checked here.
        if (!n || *n < 0)
            problem = kmx::badValue(a, v, "a whole number from 0 to 65535");
        else
            options.password = *n;
    } else if (v == "ru" || v == "en") {
        options.russian = v == "ru";
    } else {
        problem = kmx::badValue(a, v, "ru or en");
    }
    return true;
}

std::string linkTargetProblem(const LinkOptions& options)
{
    // listen is tested for presence, so --listen 0 counts as given.
    if (options.listen && !options.port.empty())
        return "--port and --listen exclude each other";
    if (!options.listen && options.port.empty())
        return "--port or --listen is required";
    return {};
}

// Why the day's trace file in `folder` cannot be written, or empty when it can: the log
// itself loses such lines without a word.
std::string traceProblem(const std::string& folder)
{
    if (const auto made = kmx::makeFolders(folder, 0700); !made)
        return made.error();
    const std::string path = folder + "/" + kmx::DailyLog::fileName(kmx::localTimeNow());
    // O_CREAT with O_APPEND tests that the day's file can be written without truncating one
    // already there; the descriptor is closed at once.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0)
        return path + ": " + std::strerror(errno);
    ::close(fd);
    return {};
}

void printError(const std::string& command, const std::string& text)
{
    std::fprintf(stderr, "kmxcfg %s: %s\n", command.c_str(), text.c_str());
}

ConsoleLink::ConsoleLink(const LinkOptions& options)
    : options_(options), app_(argc_, argv_),
      lang_(kmx::LanguageFile::locate(kmx::homeFolder(argc_, argv_)),
            options.russian ? "russian" : "english")
{
    // Declaring the given port lets the search list it even when the machine does not report it.
    if (!options_.port.empty())
        ports_.declare(options_.port);
    session_ = std::make_unique<kmx::LinkSession>(transport_, ports_, *this, lang_, *this);
    if (options_.listen) {
        // Installed, the trace goes to the user's configurator folder (made when missing).
        const std::string home =
            kmx::desktopHomeFolder(argc_, argv_, kmx::net::configuratorFolder());
        (void)kmx::makeFolders(home, 0700);
        log_ = std::make_unique<kmx::DailyLog>(home + "/Log");
        listener_ = std::make_unique<kmx::QtRemoteListener>();
        remote_ =
            std::make_unique<kmx::RemoteConfig>(*listener_, *session_, *this, *this, lang_, *log_);
        std::string allow = options_.allow;
        if (allow.empty())
            allow = kmx::IniFile(kmx::net::configuratorSettingsPath())
                        .readString("Settings", "RemoteAllow");
        // A bad list is only recorded here; openRemotePort reports it and refuses to open.
        if (auto list = kmx::AllowList::parse(allow))
            remote_->setAllowed(std::move(*list));
        else
            allowProblem_ = "RemoteAllow in the settings file: " + list.error();
        // The search tick drives both the session and the remote listener.
        session_->setTimerHandlers([this] { session_->onQuietTick(); },
                                   [this] {
                                       session_->onSearchTick();
                                       remote_->onSearchTick();
                                   },
                                   [this] { session_->onProgressTick(); });
    }
    // --password stands for the stored password of whatever modem asks.
    const std::uint32_t password =
        options_.password ? static_cast<std::uint32_t>(*options_.password) : 0;
    // Every modem is answered with the same password, whatever identifier the lookup gets, and 0
    // when --password is absent.
    session_->setPasswordLookup([password](const std::string&) { return password; });
}

ConsoleLink::~ConsoleLink()
{
    // The session is stopped before the remote object it serves is released.
    session_->stop();
    remote_.reset(); // before the session it serves
}

std::string ConsoleLink::modemPlace() const
{
    return session_->link().modemPlace();
}

// Fails on a bad allow list or when the port cannot be opened. The port printed is the real one,
// which matters when 0 asked for any free port. A trace that cannot be written only gives a
// warning.
bool ConsoleLink::openRemotePort()
{
    if (!allowProblem_.empty()) {
        std::fprintf(stderr, "kmxcfg: %s\n", allowProblem_.c_str());
        return false;
    }
    const kmx::RemoteConfig::OpenResult r = remote_->open(*options_.listen);
    if (r.result != kmx::RemoteConfig::Opened::Yes) {
        std::fprintf(stderr, "kmxcfg: cannot open the remote port %u: %s\n",
                     unsigned{*options_.listen}, r.error.c_str());
        return false;
    }
    std::fprintf(stderr, "kmxcfg: listening on port %u\n", unsigned{remote_->port()});
    if (const std::string problem = traceProblem(log_->folder()); !problem.empty())
        std::fprintf(stderr, "kmxcfg: the trace cannot be written (%s); going on without it\n",
                     problem.c_str());
    return true;
}

void ConsoleLink::showServerState(const std::string& text)
{
    if (options_.verbose)
        std::fprintf(stderr, "kmxcfg: %s\n", text.c_str());
}

void ConsoleLink::serverOpened(bool open)
{
    if (open) {
        remoteWasOpen_ = true;
        return;
    }
    // Listening stopped after it had been open, so the run ends with status 1. A close before any
    // open, or during quitting, is ignored.
    if (remoteWasOpen_ && !quitting_) {
        std::fprintf(stderr, "kmxcfg: %s\n", lang_.GetMessageA(57).c_str());
        quit(1);
    }
}

// The caller is printed each time. Sending is allowed when an IMEI was reported or --yes was
// given.
bool ConsoleLink::confirmSend(const kmx::RemoteCaller& caller, const std::string&)
{
    std::fprintf(stderr, "kmxcfg: caller %s, model %s, IMEI %s\n", caller.endpoint().c_str(),
                 caller.model.empty() ? "unknown" : caller.model.c_str(),
                 caller.imei.empty() ? "not reported" : caller.imei.c_str());
    if (!caller.imei.empty() || options_.yes)
        return true;
    std::fprintf(stderr, "kmxcfg: the modem that dialed in has not reported its IMEI, so which "
                         "modem it is is not known: nothing is sent to it (--yes sends all the "
                         "same)\n");
    return false;
}

bool ConsoleLink::run(const std::function<void()>& operation)
{
    bool connected = false;
    bool started = false;
    bool launched = false;
    // The record hook and the record-wait timeout may both call this, so the guard keeps the
    // operation posted at most once. Posting it runs it from the event loop instead of inside the
    // hook.
    auto launch = [&] {
        if (launched)
            return;
        launched = true;
        QTimer::singleShot(0, &app_, operation);
    };
    // A modem that dialed in tells in its first monitoring record what an operation may need
    // (an interrupted firmware transfer to resume), as the window shows it before anyone
    // clicks: the operation waits for that record, a few seconds at most.
    QTimer recordWait;
    recordWait.setSingleShot(true);
    QObject::connect(&recordWait, &QTimer::timeout, &app_, launch);
    // Only the first connection starts the operation. With a remote modem or operationAfterRecord,
    // it waits for the first monitoring record, at most kRecordWaitMs.
    auto begin = [&] {
        connected = true;
        if (operation && !started) {
            if (remote_ || operationAfterRecord) {
                recordHook_ = launch;
                recordWait.start(kRecordWaitMs);
            } else {
                launch();
            }
        }
        started = true;
    };
    kmx::DeviceLink& link = session_->link();
    link.setModemAcceptedHook([&] {
        begin();
        if (onModemAccepted)
            onModemAccepted();
    });
    // With operationOnBootloader the bootloader counts as a connection. Without it or a handler,
    // the run quits with status 1 and the message is printed now only if connected, otherwise
    // after the loop. Version 0x21 prints as "v2.1".
    link.setBootloaderHook([&](std::uint8_t version, std::uint8_t hardware) {
        if (onBootloader)
            onBootloader(version, hardware);
        if (operationOnBootloader) {
            begin();
        } else if (!onBootloader) {
            // Nothing but a restart or a flash works in the bootloader: say so at once.
            bootloaderFound_ = "the modem is in its bootloader (v" + std::to_string(version >> 4) +
                               "." + std::to_string(version & 0x0F) + ")";
            if (connected)
                std::fprintf(stderr, "kmxcfg: %s\n", bootloaderFound_.c_str());
            quit(1);
        }
    });
    std::string givenPortError;
    if (remote_) {
        session_->start("COM1", false);
        // If the port cannot be opened the event loop is never entered.
        if (!openRemotePort()) {
            session_->stop();
            return false;
        }
    } else {
        session_->start(
            kmx::SystemPorts::systemPortPath(options_.port.empty() ? "COM1" : options_.port));
        // Posted so the first search tick runs once the loop runs. The error from opening the
        // given port is kept for the report if no modem answers.
        QTimer::singleShot(0, &app_, [&] {
            session_->onSearchTick(); // the given port at once
            givenPortError = link.lastOpenError();
        });
    }
    QTimer searchLimit;
    searchLimit.setSingleShot(true);
    // A run with no modem by then ends with status 1. Once connected, the limit ends the run only
    // when wholeRunLimited. --timeout 10 arms 10000 ms.
    QObject::connect(&searchLimit, &QTimer::timeout, &app_, [&] {
        if (!connected) {
            quit(1);
        } else if (wholeRunLimited && !quitting_) {
            std::fprintf(stderr, "kmxcfg: no final answer from the modem within %g s (--timeout)\n",
                         options_.timeout);
            quit(1);
        }
    });
    searchLimit.start(static_cast<int>(options_.timeout * 1000));
    app_.exec();
    // launch captures locals of run() by reference, so the hook must not outlive this call.
    recordHook_ = nullptr;
    session_->stop();
    // A failure is reported only when no modem connected and quit set a non-zero status. The
    // bootloader message takes precedence over the no-caller and no-answer messages.
    if (!connected && status_ != 0) {
        if (!bootloaderFound_.empty())
            std::fprintf(stderr, "kmxcfg: %s\n", bootloaderFound_.c_str());
        else if (remote_ && !remote_->modemConnected())
            std::fprintf(stderr, "kmxcfg: no modem called within %g s\n", options_.timeout);
        else
            std::fprintf(stderr, "kmxcfg: no modem answered within %g s\n", options_.timeout);
        if (!givenPortError.empty())
            std::fprintf(stderr, "kmxcfg: %s\n", givenPortError.c_str());
        return false;
    }
    return true;
}

void ConsoleLink::quit(int status)
{
    // The first call's status is kept. The quit is posted so the current handler finishes first.
    if (quitting_)
        return;
    quitting_ = true;
    status_ = status;
    QTimer::singleShot(0, &app_, &QCoreApplication::quit);
}

bool ConsoleLink::buildImage()
{
    // Without parameters there is no image to build, which is not an error.
    if (!params)
        return true;
    if (const auto built = image_.ReadConfigFromObjects(*params, kmx::config::systemLocalSeconds);
        !built) {
        std::fprintf(stderr, "kmxcfg: %s\n", built.error().text().c_str());
        // Status 2, since bad parameters are bad input.
        quit(2);
        return false;
    }
    return true;
}

void ConsoleLink::ButtonEnabled(bool connected)
{
    // A connection that ended is reported to onConnectionEnded; a connection that began is not.
    if (!connected && onConnectionEnded)
        onConnectionEnded();
}

void ConsoleLink::setDeviceCaption(const std::string& text)
{
    if (options_.verbose)
        std::fprintf(stderr, "%s\n", text.c_str());
}

void ConsoleLink::MessageShow(const std::string& text)
{
    if (onMessage)
        onMessage(text);
    if (options_.verbose)
        std::fprintf(stderr, "kmxcfg: %s\n", text.c_str());
}

void ConsoleLink::ProgressEnd(const std::string& text)
{
    // The text "0" ends progress without a message.
    if (text != "0")
        MessageShow(text);
}

void ConsoleLink::appendTrace(const std::string& line)
{
    // Trace lines go to standard error unconditionally.
    std::fprintf(stderr, "%s\n", line.c_str());
}

void ConsoleLink::appendLog(const std::string& line)
{
    if (onLogLine)
        onLogLine(line);
}

void ConsoleLink::setFirmwareProgress(int percent)
{
    if (onFirmwareProgress)
        onFirmwareProgress(percent);
}

bool ConsoleLink::askQuestion(const std::string& text)
{
    // With no handler every question is answered no.
    return onQuestion && onQuestion(text);
}

void ConsoleLink::showMonitoring(const kmx::monitoring::RecordBuffer& record)
{
    if (onRecord)
        onRecord(record);
    if (recordHook_) {
        // The hook is moved out and cleared before being called, so it fires only for the first
        // record after begin().
        const std::function<void()> hook = std::move(recordHook_);
        recordHook_ = nullptr;
        hook();
    }
}

} // namespace kmxcfg
