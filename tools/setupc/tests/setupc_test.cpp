// The pair tool as the dispatcher and the server use it: real joining processes, real
// terminals.
#include <QProcess>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "common/tests/tempdir.h"

namespace
{

// Outcome of one tool run; code -1 with empty output is what a run that did not end within the
// wait looks like, and no test accepts it.
struct ToolRun {
    int code = -1;
    QString output;
};

// Runs the tool from KMX_BIN_DIR (or the current folder) with KMX_COMDIR pointing at the pair
// folder under test. A run still going after 30 s returns the default ToolRun rather than hanging
// the test.
ToolRun setupc(const std::string& comDir, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KMX_COMDIR", QString::fromStdString(comDir));
    p.setProcessEnvironment(env);
    // Output and errors in one text, so a message is found whichever channel carries it.
    p.setProcessChannelMode(QProcess::MergedChannels);
    const char* bin = std::getenv("KMX_BIN_DIR");
    p.start(QString::fromUtf8(bin ? bin : ".") + "/setupc", args);
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

// Keeps the two channels apart, for tests that check output and error messages go to the right
// one.
struct SplitRun {
    int code = -1;
    QString out, err;
};

// Standard output and errors apart; `prefix` runs the tool through another program.
SplitRun setupcApart(const std::string& comDir, const QStringList& args,
                     const QStringList& prefix = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KMX_COMDIR", QString::fromStdString(comDir));
    p.setProcessEnvironment(env);
    const char* bin = std::getenv("KMX_BIN_DIR");
    const QString tool = QString::fromUtf8(bin ? bin : ".") + "/setupc";
    // With a prefix such as {"setpriv", "--reuid=65534", ...} the program started is prefix[0],
    // and its arguments are the rest of the prefix, then the tool's path, then `args`.
    if (prefix.isEmpty())
        p.start(tool, args);
    else
        p.start(prefix[0], prefix.mid(1) + QStringList{tool} + args);
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// One end of a pair, opened the way serial software opens it.
class End
{
public:
    // O_NONBLOCK makes read() rely on poll() for waiting; raw mode passes bytes unchanged, with no
    // echo or line editing; O_NOCTTY keeps the port from becoming the test's controlling terminal.
    // When the open fails, ok() is false, write() returns false, and read() returns nothing once
    // poll() times out.
    explicit End(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) {
            termios t{};
            ::tcgetattr(fd_, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~End()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // One write() call; a short write counts as a failure.
    bool write(const std::string& s)
    {
        return ::write(fd_, s.data(), s.size()) == ssize_t(s.size());
    }
    // Collects until `n` bytes arrived or one poll() wait of `timeoutMs` passes with nothing new;
    // the limit is per wait, not for the whole call. Returns what came, possibly fewer than `n`
    // bytes, so read(1, 300) == "" shows that nothing arrived within 300 ms.
    std::string read(std::size_t n, int timeoutMs = 10000)
    {
        std::string got;
        while (got.size() < n) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                break;
            char buf[256];
            const ssize_t r = ::read(fd_, buf, sizeof buf);
            if (r > 0)
                got.append(buf, std::size_t(r));
        }
        return got;
    }

private:
    int fd_ = -1;
};

// The joining process flushes a port after its last close, a moment after the close: a
// program that opens the port within that moment may still find what was left. Waits until
// a program opening the port finds nothing waiting.
bool nothingWaitsIn(const std::string& path)
{
    // Up to 500 tries 20 ms apart, about 10 s. Each try is an open and close like any program's,
    // which the joining process counts as well.
    for (int i = 0; i < 500; ++i) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // Stays -1 when the open or the ioctl fails, so only a port that opened and reported zero
        // bytes waiting ends the wait.
        int waiting = -1;
        if (fd >= 0) {
            ::ioctl(fd, FIONREAD, &waiting);
            ::close(fd);
        }
        if (waiting == 0)
            return true;
        ::usleep(20000);
    }
    return false;
}

// Opens both ends before writing: bytes sent to a port nobody holds are dropped, so writing before
// the reader opens would lose them. The tag keeps each round's bytes distinct, so a leftover from
// an earlier round cannot pass. The read length is 5 for "ping " or "pong " plus the tag, e.g. 7
// for tag "x3".
bool carriesBothWays(const std::string& a, const std::string& b, const std::string& tag)
{
    End x(a), y(b);
    if (!x.ok() || !y.ok())
        return false;
    // The first failing step ends the exchange; both ends close when the function returns.
    return x.write("ping " + tag) && y.read(5 + tag.size()) == "ping " + tag &&
           y.write("pong " + tag) && x.read(5 + tag.size()) == "pong " + tag;
}

} // namespace

TEST(Setupc, InstallListsKeepsThePairAcrossReopensAndUpdateRestartsIt)
{
    kmx::test::TempDir dir;
    const std::string comDir = dir.file("com");
    const ToolRun install =
        setupc(comDir, {"--silent", "install", "PortName=COM7", "PortName=COM7S"});
    ASSERT_EQ(install.code, 0) << install.output.toStdString();

    ToolRun list = setupc(comDir, {"updatefnames"});
    ASSERT_EQ(list.code, 0);
    // One installed pair gives exactly one listing line.
    const QStringList lines = list.output.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("CNCBUS"));
    EXPECT_TRUE(lines[0].contains("(COM7 <-> COM7S)"));
    EXPECT_TRUE(lines[0].contains("running"));

    const std::string com7 = comDir + "/COM7", com7s = comDir + "/COM7S";
    // Either end opened and closed again and again: the pair stays.
    for (int i = 0; i < 5; ++i) {
        // Both ends opened fresh and closed again each round: a closed port must not end the
        // joining.
        ASSERT_TRUE(carriesBothWays(com7s, com7, std::to_string(i))) << "round " << i;
        // While `keep` holds COM7S, the next call opens it a second time, so its close leaves one
        // holder and nothing is flushed under the held end.
        End keep(com7s); // one end stays open while the other comes and goes
        ASSERT_TRUE(carriesBothWays(com7, com7s, "x" + std::to_string(i)));
    }
    EXPECT_TRUE(setupc(comDir, {"updatefnames"}).output.contains("running"));

    // The joining process dies: update brings the pair back under the same names.
    const qint64 pid = list.output.section("pid ", 1).trimmed().toLongLong();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    // Polls the listing about 10 s, plus each run's time, until the killed process shows as
    // stopped, so update sees the pair as not working.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 500; ++i) {
            if (setupc(comDir, {"updatefnames"}).output.contains("stopped"))
                return true;
            ::usleep(20000);
        }
        return false;
    }());
    const ToolRun update = setupc(comDir, {"update"});
    EXPECT_EQ(update.code, 0) << update.output.toStdString();
    EXPECT_TRUE(setupc(comDir, {"updatefnames"}).output.contains("running"));
    EXPECT_TRUE(carriesBothWays(com7, com7s, "after update"));

    EXPECT_EQ(setupc(comDir, {"remove", "PortName=COM7"}).code, 0);
    // Removing by one name removes the whole pair from the listing.
    EXPECT_FALSE(setupc(comDir, {"updatefnames"}).output.contains("CNCBUS"));
}

TEST(Setupc, RefusesNamesThatAreNotPlainPortNames)
{
    kmx::test::TempDir dir;
    // A name with a path in it, a single name, the same name twice, and an unknown command are all
    // usage errors, exit code 2.
    for (const QStringList& args :
         {QStringList{"install", "PortName=../evil", "PortName=COM1S"},
          QStringList{"install", "PortName=COM1"},
          QStringList{"install", "PortName=COM1", "PortName=COM1"}, QStringList{"frobnicate"}}) {
        const ToolRun r = setupc(dir.file("com"), args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
    }
    // Inside "com", "../evil" would resolve to the temporary folder itself; nothing may be created
    // there.
    EXPECT_FALSE(std::ifstream(dir.file("evil")).good());
}

TEST(Setupc, APairFolderWithACommaOrColonInItsPathWorks)
{
    // socat reads ',' as the start of an option in an address: a link given by its full
    // path cut there, and the pair never came up.
    kmx::test::TempDir dir;
    // A folder name that holds a comma, a colon and spaces.
    const std::string comDir = dir.file("bench 2, pairs: serial");
    const ToolRun install = setupc(comDir, {"install", "PortName=COM6", "PortName=COM6S"});
    ASSERT_EQ(install.code, 0) << install.output.toStdString();
    EXPECT_TRUE(setupc(comDir, {"updatefnames"}).output.contains("running"));
    EXPECT_TRUE(carriesBothWays(comDir + "/COM6", comDir + "/COM6S", "comma"));
    EXPECT_EQ(setupc(comDir, {"remove", "PortName=COM6"}).code, 0);
    EXPECT_FALSE(std::filesystem::exists(comDir + "/COM6"));
}

TEST(Setupc, InstallOutputReadToItsEndEndsWithTheTool)
{
    // As $(setupc install ...) reads it: the pipe's end must come when setupc ends, not
    // when the pair is removed.
    kmx::test::TempDir dir;
    const std::string comDir = dir.file("com");
    const std::string tool =
        std::string(std::getenv("KMX_BIN_DIR") ? std::getenv("KMX_BIN_DIR") : ".") + "/setupc";
    int fds[2];
    // Close-on-exec on both ends: only the copies made by dup2 onto 1 and 2 reach the tool, so it
    // inherits the pipe exactly as a shell's command substitution gives it.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::setenv("KMX_COMDIR", comDir.c_str(), 1);
        ::execl(tool.c_str(), "setupc", "install", "PortName=COM8", "PortName=COM8S", nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string output;
    bool ended = false;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        // No byte and no end within 20 s after the tool is done counts as a hang.
        if (::poll(&p, 1, 20000) <= 0)
            break; // still open long after the tool is done: the fault
        char buf[512];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) {
            // 0 means every write end is closed, the joining process's included; an error counts
            // as not ended.
            ended = n == 0;
            break;
        }
        output.append(buf, std::size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(ended) << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("(COM8 <-> COM8S) installed"), std::string::npos) << output;
    EXPECT_EQ(setupc(comDir, {"remove", "PortName=COM8"}).code, 0);
}

TEST(Setupc, RefusesAPairFolderOthersMayWriteOrThatIsNotItsOwn)
{
    namespace fs = std::filesystem;
    kmx::test::TempDir dir;
    // `make` builds one kind of folder and returns its path, or "" when this run cannot build it,
    // and then the case is skipped.
    struct Case {
        const char* what;
        std::function<std::string()> make; // the folder's path
        const char* message;
    };
    const std::vector<Case> cases = {
        {"open to everyone",
         [&] {
             fs::create_directory(dir.file("open"));
             ::chmod(dir.file("open").c_str(), 0777);
             return dir.file("open");
         },
         "chmod go-w"},
        {"writable by the group",
         [&] {
             fs::create_directory(dir.file("group"));
             ::chmod(dir.file("group").c_str(), 0770);
             return dir.file("group");
         },
         "chmod go-w"},
        {"a link to a folder",
         [&] {
             fs::create_directory(dir.file("real"));
             ::chmod(dir.file("real").c_str(), 0700);
             fs::create_directory_symlink(dir.file("real"), dir.file("link"));
             return dir.file("link");
         },
         "symbolic link"},
        {"another user's (only as root)",
         [&]() -> std::string {
             // Giving the folder to another uid needs root.
             if (::getuid() != 0)
                 return {};
             fs::create_directory(dir.file("theirs"));
             ::chmod(dir.file("theirs").c_str(), 0700);
             if (::chown(dir.file("theirs").c_str(), 65534, 65534) != 0)
                 return {};
             return dir.file("theirs");
         },
         "another user"},
    };
    for (const Case& c : cases) {
        const std::string folder = c.make();
        if (folder.empty())
            continue;
        // Both install and listing must refuse the folder with code 1, a message naming the cause
        // and KMX_COMDIR.
        for (const QStringList& args : {QStringList{"install", "PortName=COM9", "PortName=COM9S"},
                                        QStringList{"updatefnames"}}) {
            const ToolRun r = setupc(folder, args);
            EXPECT_EQ(r.code, 1) << c.what;
            EXPECT_TRUE(r.output.contains(c.message)) << c.what << ": " << r.output.toStdString();
            EXPECT_TRUE(r.output.contains("KMX_COMDIR")) << "names the fix: " << c.what;
        }
        std::error_code ec;
        // symlink_status() does not follow links, so even a dangling COM9 link counts; `ec` keeps
        // a missing path from throwing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/COM9", ec))) << c.what;
    }
    // A folder of its own, or none yet (created 0700), is used.
    const ToolRun fresh =
        setupc(dir.file("new/com"), {"install", "PortName=COM9", "PortName=COM9S"});
    ASSERT_EQ(fresh.code, 0) << fresh.output.toStdString();
    struct stat st {
    };
    ASSERT_EQ(::stat(dir.file("new/com").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(setupc(dir.file("new/com"), {"remove", "PortName=COM9"}).code, 0);
}

TEST(Setupc, NothingWaitsInAPortThatNobodyHasOpen)
{
    // As on a serial line with nothing attached: what is sent while the other port is
    // closed, or left unread when it closes, is never read by the next program as its own.
    kmx::test::TempDir dir;
    const std::string comDir = dir.file("com");
    ASSERT_EQ(setupc(comDir, {"install", "PortName=COM8", "PortName=COM8S"}).code, 0);
    const std::string com8 = comDir + "/COM8", com8s = comDir + "/COM8S";
    {
        End server(com8s);
        ASSERT_TRUE(server.ok());
        // Written while COM8 is closed: dropped, and nothing comes back to the writer.
        ASSERT_TRUE(server.write("answer for nobody"));
        EXPECT_EQ(server.read(1, 300), "");
        End master(com8);
        // Opened after the write: it must not find the earlier bytes.
        EXPECT_EQ(master.read(1, 500), "") << "sent while the port was closed";
        ASSERT_TRUE(server.write("live"));
        EXPECT_EQ(master.read(4), "live");
        // Left unread by `master`, which closes at the end of the block together with `server`.
        ASSERT_TRUE(server.write("left unread"));
        EXPECT_EQ(server.read(1, 300), "");
    }
    // The flush after a last close comes a moment later; the next block waits for it.
    ASSERT_TRUE(nothingWaitsIn(com8));
    {
        End server(com8s);
        End master(com8);
        EXPECT_EQ(master.read(1, 500), "") << "left unread by the last program";
        // A request written just before its program closes the port is still sent.
        {
            // A second holder of COM8 next to `master`: its close is not the last one, and its
            // bytes still go through.
            End oneShot(com8);
            ASSERT_TRUE(oneShot.write("request"));
        }
        EXPECT_EQ(server.read(7), "request");
        EXPECT_TRUE(carriesBothWays(com8, com8s, "after"));
    }
    // The other way round: the server's end closed, a local program writes into the pair.
    {
        End master(com8);
        // Written while COM8S is closed; the next open of COM8S must find nothing.
        ASSERT_TRUE(master.write("to a closed server end"));
        EXPECT_EQ(master.read(1, 300), "");
    }
    End server(com8s);
    EXPECT_EQ(server.read(1, 500), "");
    EXPECT_EQ(setupc(comDir, {"remove", "PortName=COM8"}).code, 0);
}

TEST(Setupc, InstallOnAWorkingPairLeavesItAloneAndSaysSo)
{
    kmx::test::TempDir dir;
    const std::string comDir = dir.file("com");
    ASSERT_EQ(setupc(comDir, {"install", "PortName=COM7", "PortName=COM7S"}).code, 0);
    const QString before = setupc(comDir, {"updatefnames"}).output;
    // A held end, so the pair is in use when install runs again.
    End server(comDir + "/COM7S"); // the service holds its end, as a live bridge does
    ASSERT_TRUE(server.ok());

    const SplitRun again = setupcApart(comDir, {"install", "PortName=COM7", "PortName=COM7S"});
    EXPECT_EQ(again.code, 0);
    EXPECT_TRUE(again.out.contains("(COM7 <-> COM7S) already installed"))
        << again.out.toStdString();
    // An identical listing, pid included: the joining process was not restarted.
    EXPECT_EQ(setupc(comDir, {"updatefnames"}).output, before) << "same joining process";
    // A name of the working pair in another pair is refused; the pair stays.
    const SplitRun overlap = setupcApart(comDir, {"install", "PortName=COM7", "PortName=COM9S"});
    EXPECT_EQ(overlap.code, 1);
    EXPECT_TRUE(overlap.err.contains("working pair (COM7 <-> COM7S)")) << overlap.err.toStdString();
    EXPECT_EQ(setupc(comDir, {"updatefnames"}).output, before);

    End local(comDir + "/COM7");
    ASSERT_TRUE(server.write("still joined"));
    EXPECT_EQ(local.read(12), "still joined");
    EXPECT_EQ(setupc(comDir, {"remove", "PortName=COM7"}).code, 0);
}

TEST(Setupc, PortsGetTheAskedGroupAndModeInAFolderTheGroupCanEnter)
{
    const ::group* dialout = ::getgrnam("dialout");
    if (!dialout)
        GTEST_SKIP() << "no group dialout";
    const gid_t gid = dialout->gr_gid;
    kmx::test::TempDir dir;
    const std::string comDir = dir.file("com");
    // Group and mode are asked explicitly, and the folder does not exist yet.
    const SplitRun r = setupcApart(comDir, {"--group", "dialout", "--mode", "0660", "install",
                                            "PortName=COM5", "PortName=COM5S"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    struct stat st {
    };
    for (const char* end : {"/COM5", "/COM5S"}) {
        ASSERT_EQ(::stat((comDir + end).c_str(), &st), 0);
        // stat() follows the link to the terminal device itself.
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << end;
        EXPECT_EQ(st.st_gid, gid) << end;
        // The 07777 mask also covers the set-ID and sticky bits, so only exactly 0660 passes.
        EXPECT_EQ(st.st_mode & 07777, 0660u) << end;
    }
    ASSERT_EQ(::stat(comDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(st.st_mode & 07777, 0750u) << "the group enters; only the owner adds pairs";
    EXPECT_TRUE(carriesBothWays(comDir + "/COM5", comDir + "/COM5S", "grouped"));
    EXPECT_EQ(setupc(comDir, {"remove", "PortName=COM5"}).code, 0);

    // A shared pair folder (set-group-ID, sticky, written by its group) gives its group.
    const std::string shared = dir.file("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chown(shared.c_str(), static_cast<uid_t>(-1), gid), 0);
    // 03770 is set-group-ID and sticky with group write. The plain 0770 folder in the earlier test
    // is refused; this one must be accepted, and its group and 0660 given to the ports.
    ASSERT_EQ(::chmod(shared.c_str(), 03770), 0);
    const SplitRun inShared = setupcApart(shared, {"install", "PortName=COM6", "PortName=COM6S"});
    ASSERT_EQ(inShared.code, 0) << inShared.err.toStdString();
    ASSERT_EQ(::stat((shared + "/COM6").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(setupc(shared, {"remove", "PortName=COM6"}).code, 0);
}

TEST(Setupc, InstallIntoAFolderItCannotWriteNamesTheSystemsReason)
{
    kmx::test::TempDir dir;
    const std::string comDir = dir.file("com");
    ASSERT_EQ(::mkdir(comDir.c_str(), 0755), 0);
    QStringList asOther;
    // As root, the tool runs under uid 65534 with no extra groups through setpriv, and the parent
    // is opened so that user can reach the folder; otherwise the folder just loses its write
    // right.
    if (::getuid() == 0) {
        // root writes anywhere: the tool runs as nobody, the folder stays root's.
        ::chmod(dir.path().c_str(), 0755);
        asOther = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    } else {
        ::chmod(comDir.c_str(), 0500);
    }
    const SplitRun r =
        setupcApart(comDir, {"install", "PortName=COM20", "PortName=COM20S"}, asOther);
    EXPECT_EQ(r.code, 1);
    // The error names the port and the system's reason.
    EXPECT_TRUE(r.err.contains("COM20") && r.err.contains("Permission denied"))
        << r.err.toStdString();
    // A failed install leaves no record behind.
    EXPECT_FALSE(std::filesystem::exists(comDir + "/COM20.pair"));
}

TEST(Setupc, FollowsTheCommandLineConventions)
{
    kmx::test::TempDir dir;
    const std::string comDir = dir.file("com");
    for (const char* option : {"--help", "--version"}) {
        const SplitRun r = setupcApart(comDir, {option});
        EXPECT_EQ(r.code, 0) << option;
        EXPECT_FALSE(r.out.isEmpty()) << option;
        EXPECT_TRUE(r.err.isEmpty()) << option;
    }
    EXPECT_TRUE(setupcApart(comDir, {"--help"}).out.contains("--group"));
    struct Case {
        QStringList args;
        const char* named; // what the message must name
    };
    // Each must exit 2, print nothing on output, and name the argument at fault; "COM1" lacks the
    // "PortName=" form.
    const std::vector<Case> usageErrors = {
        {{"--bogus"}, "--bogus"},
        {{"frobnicate"}, "frobnicate"},
        {{}, "no command"},
        {{"--mode", "999", "install", "PortName=COM1", "PortName=COM1S"}, "999"},
        {{"--group", "no-such-group-here", "install", "PortName=COM1", "PortName=COM1S"},
         "no-such-group-here"},
        {{"install", "PortName=../evil", "PortName=COM1S"}, "PortName=../evil"},
        {{"remove", "COM1"}, "COM1"},
    };
    for (const Case& c : usageErrors) {
        const SplitRun r = setupcApart(comDir, c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.named)) << r.err.toStdString();
    }
    // A well-formed request for a pair that does not exist is a failure, code 1, not a usage
    // error.
    const SplitRun missing = setupcApart(comDir, {"remove", "PortName=COM1"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.out.isEmpty());
    EXPECT_TRUE(missing.err.contains("no pair with COM1")) << missing.err.toStdString();
}

TEST(Setupc, TheJoiningProcessHoldsNothingOfItsCallerAndEndsWithItsFolder)
{
    kmx::test::TempDir dir;
    const std::string comDir = dir.file("com");
    // A descriptor without close-on-exec in the caller, as a shell's pipe is.
    int leak[2];
    // No close-on-exec on either end, so the tool inherits both.
    ASSERT_EQ(::pipe(leak), 0);
    const ToolRun install = setupc(comDir, {"install", "PortName=COM4", "PortName=COM4S"});
    ::close(leak[0]);
    ::close(leak[1]);
    ASSERT_EQ(install.code, 0) << install.output.toStdString();
    const qint64 pid =
        setupc(comDir, {"updatefnames"}).output.section("pid ", 1).trimmed().toLongLong();
    ASSERT_GT(pid, 0);
    std::vector<std::string> held;
    // The targets of the joining process's descriptors: only /dev/null for the standard channels,
    // /dev/ptmx for the two masters, and the inotify descriptor are allowed, so the inherited pipe
    // must not appear.
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        held.push_back(std::filesystem::read_symlink(fd.path()).string());
    for (const std::string& target : held)
        EXPECT_TRUE(target == "/dev/null" || target == "/dev/ptmx" ||
                    target.find("inotify") != std::string::npos)
            << target;

    // With the folder gone, no link reaches the pair and the joining process must end on its own.
    std::filesystem::remove_all(comDir);
    const auto running = [&] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pidText, name, state;
        // The third field of /proc/PID/stat is the state; a zombie ("Z") or a missing file counts
        // as ended.
        return stat >> pidText >> name >> state && state != "Z";
    };
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = !running();
        if (!ended)
            ::usleep(20000);
    }
    EXPECT_TRUE(ended) << "a pair nobody can reach any more is not kept";
}
