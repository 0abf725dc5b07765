// Server_KMX [--home DIR] [--journal]: the modem server, in the foreground. SIGTERM, SIGINT
// or SIGHUP stops it.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "common/comdir.h"
#include "common/paths.h"
#include "common/programinfo.h"
#include "server/eventloop/epolleventdispatcher.h"
#include "server/service/homecheck.h"
#include "server/service/journalsink.h"
#include "server/service/tserverkmx.h"

namespace
{

// The self-pipe: onSignal writes the signal number into the write end, and a QSocketNotifier on
// the read end turns it into a callback in the event loop.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the event loop picks the byte up.
void onSignal(int sig)
{
    const char b = static_cast<char>(sig);
    // errno is restored because write() may change it while the interrupted code is between a call
    // and its errno check.
    const int saved = errno;
    // The write end is non-blocking, so a full pipe makes write fail instead of hanging the
    // handler. The bytes already in the pipe still wake the loop.
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &b, 1);
    errno = saved;
}

const char* const kUsage =
    "usage: Server_KMX [--home DIR] [--journal] [--version]\n"
    "  DIR holds the settings file and the Log folder (default: $KMX_HOME,\n"
    "  else the program's folder); the server does not start (status 1) when it\n"
    "  cannot write DIR, DIR/Log or the settings file. Virtual COM pairs are\n"
    "  looked for in $KMX_COMDIR (default /run/kmx-com when it exists, else\n"
    "  $XDG_RUNTIME_DIR/kmx-com, else /tmp/kmx-com-UID).\n"
    "  --journal  every log line also goes to the system journal (UTF-8, with a\n"
    "             priority); on by itself under systemd ($JOURNAL_STREAM).\n"
    "  Readiness is told to systemd ($NOTIFY_SOCKET, Type=notify) once the ports\n"
    "  were opened. SIGTERM, SIGINT and SIGHUP stop the server in order (SIGHUP\n"
    "  is no log reopen: a day file that was removed is reopened by itself).\n"
    "  Settings, section [Config]: modemsport (10300), dispport (10301), and\n"
    "  modemsbind / dispbind: the address each of the two ports listens on\n"
    "  (an IP address; default all addresses).\n"
    "  A busy event loop wakes at most every $KMX_PASS_INTERVAL_US microseconds\n"
    "  (default 1000; 0 wakes it for every event); KMX_EVENT_DISPATCHER=qt runs\n"
    "  Qt's own event dispatcher instead of the server's.\n"
    "Exit status: 0 stopped by a signal, 1 not started, 2 bad arguments.\n";

} // namespace

int main(int argc, char** argv)
{
    bool journal = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version")
            return kmx::printVersion("Server_KMX");
        // "--home DIR" consumes the next argument; "--home" as the last argument is a usage error.
        if (a == "--home") {
            if (i + 1 == argc)
                return kmx::usageError("Server_KMX", kmx::missingValue(a));
            ++i;
        } else if (a == "--journal") {
            journal = true;
        } else if (!a.starts_with("--home=")) {
            return kmx::usageError("Server_KMX", a.starts_with("-") ? kmx::unknownOption(a)
                                                                    : "unexpected argument \"" +
                                                                          std::string(a) + "\"");
        }
    }
    // The loop above only validates the arguments; homeFolder is handed the raw argv.
    const std::string home = kmx::homeFolder(argc, argv);
    // Settings, key and log are the service's own (folders 0700); a service that cannot
    // write them would run blind.
    if (const auto usable = kmx::checkServiceFiles(home, kmx::TServerKMX::kSettingsFileName);
        !usable) {
        std::fprintf(stderr, "Server_KMX: not started: %s\n", usable.error().c_str());
        return 1;
    }

    // The pipe must exist before the handlers are installed; otherwise a signal arriving in
    // between would write to descriptor -1 and be lost.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("Server_KMX: pipe");
        return 1;
    }
    struct sigaction sa {
    };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART restarts system calls interrupted by these signals instead of making them fail
    // with EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr); // a closed terminal or a hang-up: an orderly stop
    ::signal(SIGPIPE, SIG_IGN);

    // Installed before the application object, so the main thread runs on it; when it
    // cannot start, Qt's own runs instead. KMX_EVENT_DISPATCHER=qt keeps Qt's own (for
    // comparison and diagnosis).
    std::string dispatcherError;
    // Any value other than exactly "qt", including no value at all, selects the epoll dispatcher.
    if (qEnvironmentVariable("KMX_EVENT_DISPATCHER") != QLatin1String("qt")) {
        auto* epoll = new kmx::EpollEventDispatcher;
        if (epoll->started()) {
            // A busy loop wakes at most once a millisecond: an event waits at most that long.
            // KMX_PASS_INTERVAL_US changes it (0: every event wakes the loop at once).
            bool given = false;
            const int us = qEnvironmentVariableIntValue("KMX_PASS_INTERVAL_US", &given);
            // An absent, unparseable or negative value gives 1000 µs: "250" gives 250 µs, "-5"
            // gives 1000.
            epoll->setPassInterval(std::chrono::microseconds(given && us >= 0 ? us : 1000));
            QCoreApplication::setEventDispatcher(epoll);
        } else {
            dispatcherError = epoll->started().error();
            // It was never handed to Qt, so it is deleted here.
            delete epoll;
            std::fprintf(stderr,
                         "Server_KMX: epoll event dispatcher not started (%s); Qt's own runs\n",
                         dispatcherError.c_str());
        }
    }
    QCoreApplication app(argc, argv);
    // Locals are destroyed in reverse order, so declaring the sink before the service is what
    // keeps it alive while the service still writes to it.
    kmx::JournalSink journalSink("Server_KMX"); // outlives the service that writes to it
    kmx::TServerKMX service(QString::fromStdString(home),
                            QString::fromStdString(kmx::comPairFolder()));
    service.setProblemReport([](const std::string& problem) {
        std::fprintf(stderr, "Server_KMX: %s\n", problem.c_str());
    });
    // The mirror lambda captures journalSink by reference, which stays valid because the sink
    // outlives the service.
    if (journal || kmx::JournalSink::stderrIsJournal()) {
        if (const auto opened = journalSink.open(); opened)
            service.log().setMirror([&journalSink](const std::string& m) { journalSink.send(m); });
        else
            std::fprintf(stderr, "Server_KMX: log lines not sent to the journal: %s\n",
                         opened.error().c_str());
    }
    // The stderr line above went out before the service existed; this puts the same fact into the
    // service's log.
    if (!dispatcherError.empty())
        service.WriteLog("Диспетчер событий epoll не запущен (" + dispatcherError +
                         "), работает диспетчер событий Qt");
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char b;
        // The pipe is non-blocking, so read returns -1 once it is empty. Draining every byte turns
        // several signals into one stop and keeps the notifier from firing again for them.
        while (::read(signalPipe[0], &b, 1) > 0) {
        }
        // The service is stopped before the loop is told to quit, so app.exec returns only after
        // the stop.
        service.ServiceStop();
        app.quit();
    });

    // A failed start returns 1 before the event loop ever runs.
    if (const auto started = service.ServiceStart(); !started) {
        std::fprintf(stderr,
                     "Server_KMX: not started: %s\n"
                     "  The file is left as it is; mend it, or move it away to start afresh.\n",
                     started.error().c_str());
        return 1;
    }
    // A COM pair folder that cannot be used is only reported; the server goes on without it.
    if (const auto pairs = kmx::trustedComPairFolder(kmx::comPairFolder()); !pairs)
        std::fprintf(stderr, "Server_KMX: COM pairs not used: %s\n", pairs.error().c_str());
    // " (not open)" is appended when the modem port is not active.
    std::fprintf(stderr, "Server_KMX: home %s, modem port %u%s\n", home.c_str(),
                 unsigned(service.settings().modemPort),
                 service.modemPortActive() ? "" : " (not open)");
    // app.exec returns once app.quit runs in the signal callback.
    return app.exec();
}
