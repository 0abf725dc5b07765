// Server_KMX [--home DIR]: the modem server, in the foreground. SIGTERM or SIGINT stops it.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/comdir.h"
#include "common/paths.h"
#include "server/eventloop/epolleventdispatcher.h"
#include "server/service/tserverkmx.h"

namespace
{

int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the event loop picks the byte up.
void onSignal(int sig)
{
    const char b = static_cast<char>(sig);
    const int saved = errno;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &b, 1);
    errno = saved;
}

void usage()
{
    std::fprintf(stderr,
                 "usage: Server_KMX [--home DIR]\n"
                 "  DIR holds the settings file and the Log folder (default: $KMX_HOME,\n"
                 "  else the program's folder). Virtual COM pairs are looked for in\n"
                 "  $KMX_COMDIR (default $XDG_RUNTIME_DIR/kmx-com, else /tmp/kmx-com-UID).\n"
                 "  A busy event loop wakes at most every $KMX_PASS_INTERVAL_US microseconds\n"
                 "  (default 1000; 0 wakes it for every event); KMX_EVENT_DISPATCHER=qt runs\n"
                 "  Qt's own event dispatcher instead of the server's.\n");
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
            ++i;
        } else if (std::strncmp(argv[i], "--home=", 7) != 0) {
            usage();
            return std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ? 0 : 2;
        }
    }
    const std::string home = kmx::homeFolder(argc, argv);
    if (!kmx::makeFolders(home, 0700)) { // settings, key and log: the service's own
        std::fprintf(stderr, "Server_KMX: cannot use the home folder %s\n", home.c_str());
        return 1;
    }

    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("Server_KMX: pipe");
        return 1;
    }
    struct sigaction sa {
    };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // Installed before the application object, so the main thread runs on it; when it
    // cannot start, Qt's own runs instead. KMX_EVENT_DISPATCHER=qt keeps Qt's own (for
    // comparison and diagnosis).
    std::string dispatcherError;
    if (qEnvironmentVariable("KMX_EVENT_DISPATCHER") != QLatin1String("qt")) {
        auto* epoll = new kmx::EpollEventDispatcher;
        if (epoll->started()) {
            // A busy loop wakes at most once a millisecond: an event waits at most that long.
            // KMX_PASS_INTERVAL_US changes it (0: every event wakes the loop at once).
            bool given = false;
            const int us = qEnvironmentVariableIntValue("KMX_PASS_INTERVAL_US", &given);
            epoll->setPassInterval(std::chrono::microseconds(given && us >= 0 ? us : 1000));
            QCoreApplication::setEventDispatcher(epoll);
        } else {
            dispatcherError = epoll->started().error();
            delete epoll;
            std::fprintf(stderr,
                         "Server_KMX: epoll event dispatcher not started (%s); Qt's own runs\n",
                         dispatcherError.c_str());
        }
    }
    QCoreApplication app(argc, argv);
    kmx::TServerKMX service(QString::fromStdString(home),
                            QString::fromStdString(kmx::comPairFolder()));
    if (!dispatcherError.empty())
        service.WriteLog("Диспетчер событий epoll не запущен (" + dispatcherError +
                         "), работает диспетчер событий Qt");
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char b;
        while (::read(signalPipe[0], &b, 1) > 0) {
        }
        service.ServiceStop();
        app.quit();
    });

    if (const auto started = service.ServiceStart(); !started) {
        std::fprintf(stderr,
                     "Server_KMX: not started: %s\n"
                     "  The file is left as it is; mend it, or move it away to start afresh.\n",
                     started.error().c_str());
        return 1;
    }
    if (const auto pairs = kmx::trustedComPairFolder(kmx::comPairFolder()); !pairs)
        std::fprintf(stderr, "Server_KMX: COM pairs not used: %s\n", pairs.error().c_str());
    std::fprintf(stderr, "Server_KMX: home %s, modem port %u%s\n", home.c_str(),
                 unsigned(service.settings().modemPort),
                 service.modemPortActive() ? "" : " (not open)");
    return app.exec();
}
