// Starts Xvfb on a free display of :91 to :95, then, round after round, the floor (a minimal
// Qt Widgets window built with the bench), ConfiguratorTKV405 and DispServerKMX, each in a
// fresh temporary home and settings folder (a first start). Every program reports through
// the probe of desktop/frameprobe.h on a socket it is started with: the moment each frame
// is on the X server, and the click on a control the bench names. The bench's clock starts
// just before its fork; the program's own CPU time comes with each report.
//
// Figures: time from the fork to the first painted frame (and the last frame of the
// start-up, once nothing is painted for --quiet ms), and for a window with a language switch
// the time from the click on its switch to the first repainted frame (and the last). Each
// program's first frame is given as a ratio to the floor's median in the same run.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/programinfo.h"
#include "processstats.h"

// The bench's own environment, filtered for each child in runOnce.
extern char** environ;

namespace
{

// runOnce subtracts this from the probe's stamps, so both must be CLOCK_MONOTONIC nanoseconds.
long long monotonicNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// For example, 1500000 ns gives 1.5 ms.
double ms(long long ns)
{
    return double(ns) / 1e6;
}

// A child started with fork and exec; its output goes to `log`.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& log, int keepFd = -1)
{
    // Null-terminated argv and envp arrays pointing into the strings. They stay valid in the child
    // until execve.
    std::vector<char*> args, vars;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& v : env)
        vars.push_back(const_cast<char*>(v.c_str()));
    vars.push_back(nullptr);
    // The log is opened before the fork in append mode. O_CLOEXEC closes this descriptor at exec,
    // while the dup2 copies on stdout and stderr stay open.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, STDIN_FILENO);
        // Clears close-on-exec on the probe socket so it alone, of the CLOEXEC descriptors,
        // reaches the program.
        if (keepFd >= 0)
            ::fcntl(keepFd, F_SETFD, 0);
        ::execve(args[0], args.data(), vars.data());
        ::_exit(127);
    }
    if (out >= 0)
        ::close(out);
    return pid;
}

// SIGTERM, then up to 300 checks 10 ms apart (3 s). After that comes SIGKILL and a blocking wait,
// so the child is always reaped. A pid of 0 or below is ignored, since kill with -1 would signal
// every process.
void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool exists(const std::string& path)
{
    struct stat st {
    };
    return ::stat(path.c_str(), &st) == 0;
}

// True when something accepts on the Unix socket path, which is how a running Xvfb is recognized.
// snprintf cuts a path longer than sun_path.
bool canConnect(const std::string& socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A pid of -1 means no Xvfb was started.
struct Xserver {
    pid_t pid = -1;
    int display = -1;
};

// Xvfb on the first of `displays` that has no server; its screen is kept as an XWD file in
// `fbdir` (Xvfb_screen0), from which --frames copies.
Xserver startXvfb(const std::vector<int>& displays, const std::string& fbdir,
                  const std::string& log)
{
    for (int d : displays) {
        const std::string number = std::to_string(d);
        std::string socket = "/tmp/.X11-unix/X", lock = "/tmp/.X", name = ":";
        socket += number;
        lock += number;
        lock += "-lock";
        name += number;
        // A lock or socket file means another X server holds the display.
        if (exists(lock) || exists(socket))
            continue;
        const pid_t pid = spawn({"/usr/bin/Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten",
                                 "tcp", "-fbdir", fbdir},
                                {"PATH=/usr/bin:/bin"}, log);
        // Waits up to 1000 × 10 ms (10 s) for the display socket to accept. On timeout the process
        // is stopped and the next display is tried.
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid)
                break; // taken meanwhile, or it failed: the next display
            if (canConnect(socket))
                return {pid, d};
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop(pid);
    }
    // A pid of -1 when no display could be taken.
    return {};
}

// One line from the probe: its kind and the two numbers of a stamp.
struct Report {
    // kind is the first word and rest is everything after the first space. at and cpu stay 0 when
    // rest lacks them.
    std::string kind, rest;
    long long at = 0, cpu = 0;
};

// Owns the bench's end of the probe socket and closes it on destruction. Partial lines are kept in
// buf_ between calls to next.
class ProbeLink
{
public:
    explicit ProbeLink(int fd) : fd_(fd) {}
    ~ProbeLink() { ::close(fd_); }

    // The next line, or nothing when none came by `deadline` (monotonic ns) or the program
    // closed the socket.
    std::optional<Report> next(long long deadline)
    {
        for (;;) {
            // A complete line already buffered is returned without polling, so several lines from
            // one recv come out one per call.
            if (const auto end = buf_.find('\n'); end != std::string::npos) {
                const std::string line = buf_.substr(0, end);
                buf_.erase(0, end + 1);
                Report r;
                const auto blank = line.find(' ');
                r.kind = line.substr(0, blank);
                r.rest = blank == std::string::npos ? "" : line.substr(blank + 1);
                // For example, "frame 123456789 4000000" gives kind frame, at 123456789 and cpu
                // 4000000.
                std::sscanf(r.rest.c_str(), "%lld %lld", &r.at, &r.cpu);
                return r;
            }
            const long long left = deadline - monotonicNs();
            if (left <= 0)
                return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            // The remaining time is rounded down to milliseconds, but never below 1. With 2.5 ms
            // left it polls for 2 ms; with 0.4 ms left, for 1 ms. A timeout or interrupted poll
            // goes back to the deadline check.
            if (::poll(&p, 1, int(std::max(1LL, left / 1000000))) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            // recv returning 0 means the program closed its end or exited.
            if (n <= 0)
                return std::nullopt;
            buf_.append(chunk, std::size_t(n));
        }
    }

    bool send(const std::string& line)
    {
        const std::string text = line + "\n";
        // Succeeds only if the whole line went out in one call. MSG_NOSIGNAL keeps an exited
        // program from raising SIGPIPE here.
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }

private:
    int fd_;
    std::string buf_;
};

struct Program {
    std::string name, path;
    bool home = false;      // takes --home with a copy of the language file
    std::string switchName; // the control that switches the language; empty: none
};

// Milliseconds throughout. firstMs and settledMs count from the fork, and the switch vectors hold
// one entry per language switch of the start.
struct Sample {
    double firstMs = 0, firstCpuMs = 0, settledMs = 0;
    std::vector<double> switchMs, switchCpuMs, switchSettledMs;
};

// Defaults of 300 ms quiet time and 30 s timeout. fbFile is Xvfb's screen file, and an empty
// framesDir means no screens are copied.
struct Options {
    int switches = 2;
    long long quietNs = 300'000'000;
    long long timeoutNs = 30'000'000'000;
    std::string binDir, framesDir, fbFile;
};

void copyScreen(const Options& o, const std::string& name)
{
    if (o.framesDir.empty())
        return;
    const QString target = QString::fromStdString(o.framesDir + "/" + name + ".xwd");
    // QFile::copy fails when the target exists, so an earlier copy is removed first.
    QFile::remove(target);
    QFile::copy(QString::fromStdString(o.fbFile), target);
}

// Frames until none comes for the quiet time: the moment and CPU time of the last one.
Report lastFrameUntilQuiet(ProbeLink& link, const Report& first, const Options& o)
{
    // Every report renews the quiet deadline, and reports other than frames are used up without
    // being recorded. With no later frame the first one is returned.
    Report last = first;
    while (auto r = link.next(monotonicNs() + o.quietNs))
        if (r->kind == "frame")
            last = *r;
    return last;
}

std::optional<Sample> runOnce(const Program& p, int display, const Options& o,
                              const std::string& tag, std::string& error)
{
    // The whole folder, log included, is removed when runOnce returns, on failure as well.
    QTemporaryDir temp;
    const std::string dir = temp.path().toStdString();
    QDir().mkpath(temp.filePath("appdata"));
    QDir().mkpath(temp.filePath("home"));
    std::vector<std::string> argv = {p.path};
    if (p.home) {
        QFile::copy(QString::fromStdString(o.binDir + "/lang_rq37.lng"),
                    temp.filePath("home/lang_rq37.lng"));
        argv.insert(argv.end(), {"--home", dir + "/home"});
    }
    // The bench keeps sv[0] and the program gets sv[1]. Both are close-on-exec, so only sv[1]
    // survives exec, through spawn's keepFd.
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::string> env;
    // Entries starting with these prefixes are dropped from the inherited environment. Four are
    // set again below, while WAYLAND_DISPLAY, KMX_HOME and KMX_PORTS are left out.
    const std::vector<std::string> replaced = {
        "DISPLAY=",  "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=",   "AppData=",
        "KMX_HOME=", "KMX_PORTS=",       "KMX_FRAME_PROBE_FD="};
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        // rfind at position 0 tests for a prefix.
        if (std::none_of(replaced.begin(), replaced.end(),
                         [&](const std::string& r) { return v.rfind(r, 0) == 0; }))
            env.push_back(v);
    }
    env.push_back("DISPLAY=:" + std::to_string(display));
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("AppData=" + dir + "/appdata");
    env.push_back("KMX_FRAME_PROBE_FD=" + std::to_string(sv[1]));

    // Taken just before the fork, so the first frame time includes fork, exec and start-up.
    const long long start = monotonicNs();
    const pid_t pid = spawn(argv, env, dir + "/output.log", sv[1]);
    ::close(sv[1]);
    ProbeLink link(sv[0]);
    Sample s;
    // Stops the program and adds the last 600 bytes of its output to the error text.
    auto fail = [&](const std::string& what) {
        stop(pid);
        QFile log(temp.filePath("output.log"));
        log.open(QIODevice::ReadOnly);
        error = what + "; its output: " + log.readAll().right(600).toStdString();
        return std::nullopt;
    };
    std::optional<Report> first;
    // Skips reports until the first frame, with a deadline of the timeout from the fork.
    while ((first = link.next(start + o.timeoutNs)) && first->kind != "frame") {
    }
    if (!first)
        return fail(p.name + " painted no frame");
    s.firstMs = ms(first->at - start);
    s.firstCpuMs = ms(first->cpu);
    s.settledMs = ms(lastFrameUntilQuiet(link, *first, o).at - start);
    copyScreen(o, p.name + "-" + tag + "-start");
    if (!p.switchName.empty()) {
        for (int i = 0; i < o.switches; ++i) {
            // Each switch sends a click, then skips frames still arriving until the "clicked"
            // report. Any other report, or none, fails the start.
            if (!link.send("click " + p.switchName))
                return fail(p.name + " closed the probe");
            std::optional<Report> clicked;
            while ((clicked = link.next(monotonicNs() + o.timeoutNs)) && clicked->kind == "frame") {
            }
            if (!clicked || clicked->kind != "clicked")
                return fail(p.name + ": no click on " + p.switchName);
            std::optional<Report> frame;
            // This deadline counts from the program's own click stamp.
            while ((frame = link.next(clicked->at + o.timeoutNs)) && frame->kind != "frame") {
            }
            if (!frame)
                return fail(p.name + " painted nothing after the click");
            // Both ends are stamps from the program, so the time runs from its click to its next
            // frame. CPU time is the difference of the two stamps' CPU values.
            s.switchMs.push_back(ms(frame->at - clicked->at));
            s.switchCpuMs.push_back(ms(frame->cpu - clicked->cpu));
            s.switchSettledMs.push_back(ms(lastFrameUntilQuiet(link, *frame, o).at - clicked->at));
            copyScreen(o, p.name + "-" + tag + "-switch" + std::to_string(i + 1));
        }
    }
    stop(pid);
    return s;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

// Takes a copy so sorting leaves the caller's vector alone. For even counts the median averages
// the middle two: {4,1,3,2} gives 2.5. Empty input gives all zeros.
Spread spread(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {v.front(), median, v.back()};
}

std::string fmt(const Spread& s)
{
    char buf[64];
    // Three columns seven characters wide, each with one decimal.
    std::snprintf(buf, sizeof buf, "%7.1f %7.1f %7.1f", s.min, s.median, s.max);
    return buf;
}

std::string machineLine()
{
    QFile f("/proc/loadavg");
    f.open(QIODevice::ReadOnly);
    return f.readAll().trimmed().toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    if (kmx::versionRequested(argc, argv))
        return kmx::printVersion("bench_window_start");
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Time to the first painted frame and of a language switch of ConfiguratorTKV405 and "
        "DispServerKMX under Xvfb, against a minimal Qt Widgets window (the floor) in the same "
        "run.");
    parser.addHelpOption();
    parser.addOption({"runs", "measured starts of each program (default 5)", "N", "5"});
    parser.addOption({"warmup", "unmeasured starts of each first (default 1)", "N", "1"});
    parser.addOption({"switches", "language switches in each start (default 2)", "N", "2"});
    parser.addOption({"display", "the X display to use, 91 to 95 (default: the first free)", "N"});
    parser.addOption({"quiet",
                      "a start-up or switch has ended when nothing was painted for "
                      "this long (default 300)",
                      "ms", "300"});
    parser.addOption({"frames",
                      "copy the screen (XWD) after the first measured start and "
                      "after each of its switches into DIR",
                      "DIR"});
    parser.addOption({"bin", "folder of the programs (default: ../bin beside the bench)", "DIR"});
    parser.process(app);
    // Runs is at least 1, warm-up and switches at least 0. Quiet is at least 50 ms and becomes
    // nanoseconds, so 300 gives 300000000.
    const int runs = std::max(1, parser.value("runs").toInt());
    const int warmup = std::max(0, parser.value("warmup").toInt());
    Options o;
    o.switches = std::max(0, parser.value("switches").toInt());
    o.quietNs = std::max(50LL, parser.value("quiet").toLongLong()) * 1000000;
    const QString benchDir = QCoreApplication::applicationDirPath();
    o.binDir = (parser.isSet("bin") ? parser.value("bin") : benchDir + "/../bin").toStdString();
    if (parser.isSet("frames")) {
        QDir().mkpath(parser.value("frames"));
        o.framesDir = QDir(parser.value("frames")).absolutePath().toStdString();
    }
    std::vector<int> displays = {91, 92, 93, 94, 95};
    if (parser.isSet("display")) {
        const int d = parser.value("display").toInt();
        if (d < 91 || d > 95) {
            std::fprintf(stderr, "bench_window_start: --display: 91 to 95\n");
            return 2;
        }
        displays = {d};
    }

    // The floor must stay first: index 0 is the reference for the ratios and the switch table
    // below.
    const std::vector<Program> programs = {
        {"floor", (benchDir + "/bench_window_floor").toStdString(), false, "SwitchButton"},
        {"ConfiguratorTKV405", o.binDir + "/ConfiguratorTKV405", true, "LangImage"},
        {"DispServerKMX", o.binDir + "/DispServerKMX", true, ""},
    };
    // All programs are checked before Xvfb is started.
    for (const Program& p : programs)
        if (!exists(p.path)) {
            std::fprintf(stderr, "bench_window_start: %s is missing\n", p.path.c_str());
            return 1;
        }

    QTemporaryDir xdir;
    // The file Xvfb keeps its screen in, inside the folder passed as -fbdir.
    o.fbFile = xdir.filePath("Xvfb_screen0").toStdString();
    const Xserver x =
        startXvfb(displays, xdir.path().toStdString(), xdir.filePath("xvfb.log").toStdString());
    if (x.pid < 0) {
        std::fprintf(stderr, "bench_window_start: no free display among :91 to :95 took Xvfb\n");
        return 1;
    }
    // Machine-wide CPU counters, compared with those at the end for the steal share.
    const kmx::bench::CpuTimes cpuStart = kmx::bench::machineCpuTimes();
    std::printf("Xvfb :%d 1280x1024x24, %d CPUs; %d measured starts of each program after %d "
                "unmeasured, %d language switches in each\n",
                x.display, kmx::bench::onlineCpus(), runs, warmup, o.switches);
    std::printf("load at start (/proc/loadavg): %s\n", machineLine().c_str());
    std::fflush(stdout);

    std::vector<std::vector<Sample>> samples(programs.size());
    int failures = 0;
    // Each round starts every program once, so their starts are interleaved through the run.
    // Warm-up rounds come first and their samples are discarded.
    for (int round = 0; round < warmup + runs; ++round) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const bool measured = round >= warmup;
            // Only the first measured round keeps framesDir, so screens are copied once per
            // program.
            const std::string tag = measured && round == warmup ? "run1" : "other";
            Options oneRun = o;
            if (tag != "run1")
                oneRun.framesDir.clear();
            std::string error;
            const auto s = runOnce(programs[i], x.display, oneRun, tag, error);
            if (!s) {
                // Failures are counted in warm-up rounds as well.
                ++failures;
                std::fprintf(stderr, "%s\n", error.c_str());
            } else if (measured) {
                samples[i].push_back(*s);
            }
        }
    }

    const kmx::bench::CpuTimes cpuEnd = kmx::bench::machineCpuTimes();
    stop(x.pid);

    // The field lambda appends one or more values per sample, and spread is taken over all of
    // them.
    auto column = [](const std::vector<Sample>& v, auto field) {
        std::vector<double> out;
        for (const Sample& s : v)
            field(s, out);
        return spread(out);
    };
    const Spread floorFirst =
        column(samples[0], [](const Sample& s, auto& out) { out.push_back(s.firstMs); });
    const Spread floorCpu =
        column(samples[0], [](const Sample& s, auto& out) { out.push_back(s.firstCpuMs); });

    std::printf("\nfirst frame, ms from fork   min  median     max | CPU ms median | ratio to "
                "floor (median; goal <= 1.5) | last start-up frame ms median\n");
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (samples[i].empty()) {
            std::printf("%-22s no successful start\n", programs[i].name.c_str());
            continue;
        }
        const Spread first =
            column(samples[i], [](const Sample& s, auto& out) { out.push_back(s.firstMs); });
        const Spread cpu =
            column(samples[i], [](const Sample& s, auto& out) { out.push_back(s.firstCpuMs); });
        const Spread settled =
            column(samples[i], [](const Sample& s, auto& out) { out.push_back(s.settledMs); });
        // The ratio compares medians with the floor's. The goal is a first frame within 1.5 times
        // the floor's median, and the floor's own row leaves that column blank.
        std::printf("%-22s %s | %13.1f | %5.2fx (CPU %5.2fx)%s | %7.1f\n", programs[i].name.c_str(),
                    fmt(first).c_str(), cpu.median, first.median / floorFirst.median,
                    cpu.median / floorCpu.median,
                    i == 0                                    ? "           "
                    : first.median <= 1.5 * floorFirst.median ? " goal met  "
                                                              : " GOAL MISSED",
                    settled.median);
    }
    std::printf("\nlanguage switch, ms from click to repainted frame   min  median     max | CPU "
                "ms median | goal: all < 100 | last frame ms median\n");
    // The floor's switch is the reference. Other programs meet the goal only when the slowest
    // switch of all their starts is under 100 ms.
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (programs[i].switchName.empty()) {
            std::printf("%-22s has no language switch: its texts are fixed Russian\n",
                        programs[i].name.c_str());
            continue;
        }
        const Spread sw = column(samples[i], [](const Sample& s, auto& out) {
            out.insert(out.end(), s.switchMs.begin(), s.switchMs.end());
        });
        const Spread cpu = column(samples[i], [](const Sample& s, auto& out) {
            out.insert(out.end(), s.switchCpuMs.begin(), s.switchCpuMs.end());
        });
        const Spread settled = column(samples[i], [](const Sample& s, auto& out) {
            out.insert(out.end(), s.switchSettledMs.begin(), s.switchSettledMs.end());
        });
        std::printf("%-22s %-27s %s | %13.1f | %s | %7.1f\n", programs[i].name.c_str(),
                    ("(" + programs[i].switchName + ")").c_str(), fmt(sw).c_str(), cpu.median,
                    i == 0         ? "reference     "
                    : sw.max < 100 ? "met           "
                                   : "MISSED        ",
                    settled.median);
    }
    // Steal time as a share of all machine CPU time during the bench. A zero total prints 0.
    const double total = double(cpuEnd.total - cpuStart.total);
    std::printf("\nload at end (/proc/loadavg): %s\n", machineLine().c_str());
    std::printf("steal during the bench (/proc/stat): %.2f%% of all CPU time\n",
                total > 0 ? 100.0 * double(cpuEnd.steal - cpuStart.steal) / total : 0.0);
    if (failures)
        std::printf("%d starts failed (above)\n", failures);
    // Exits with 1 if any start failed, counting warm-up starts.
    return failures ? 1 : 0;
}
