// The pair tool as the dispatcher and the server use it: real socat, real terminals.
#include <QProcess>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "common/tests/tempdir.h"

namespace
{

struct ToolRun {
    int code = -1;
    QString output;
};

ToolRun setupc(const std::string& comDir, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KMX_COMDIR", QString::fromStdString(comDir));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    const char* bin = std::getenv("KMX_BIN_DIR");
    p.start(QString::fromUtf8(bin ? bin : ".") + "/setupc", args);
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

// One end of a pair, opened the way serial software opens it.
class End
{
public:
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
    bool write(const std::string& s)
    {
        return ::write(fd_, s.data(), s.size()) == ssize_t(s.size());
    }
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

bool carriesBothWays(const std::string& a, const std::string& b, const std::string& tag)
{
    End x(a), y(b);
    if (!x.ok() || !y.ok())
        return false;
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
    const QStringList lines = list.output.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("CNCBUS"));
    EXPECT_TRUE(lines[0].contains("(COM7 <-> COM7S)"));
    EXPECT_TRUE(lines[0].contains("running"));

    const std::string com7 = comDir + "/COM7", com7s = comDir + "/COM7S";
    // Either end opened and closed again and again: the pair stays.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(carriesBothWays(com7s, com7, std::to_string(i))) << "round " << i;
        End keep(com7s); // one end stays open while the other comes and goes
        ASSERT_TRUE(carriesBothWays(com7, com7s, "x" + std::to_string(i)));
    }
    EXPECT_TRUE(setupc(comDir, {"updatefnames"}).output.contains("running"));

    // The joining process dies: update brings the pair back under the same names.
    const qint64 pid = list.output.section("socat pid ", 1).trimmed().toLongLong();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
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
    EXPECT_FALSE(setupc(comDir, {"updatefnames"}).output.contains("CNCBUS"));
}

TEST(Setupc, RefusesNamesThatAreNotPlainPortNames)
{
    kmx::test::TempDir dir;
    for (const QStringList& args :
         {QStringList{"install", "PortName=../evil", "PortName=COM1S"},
          QStringList{"install", "PortName=COM1"},
          QStringList{"install", "PortName=COM1", "PortName=COM1"}, QStringList{"frobnicate"}}) {
        const ToolRun r = setupc(dir.file("com"), args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
    }
    EXPECT_FALSE(std::ifstream(dir.file("evil")).good());
}

TEST(Setupc, APairFolderWithACommaOrColonInItsPathWorks)
{
    // socat reads ',' as the start of an option in an address: a link given by its full
    // path cut there, and the pair never came up.
    kmx::test::TempDir dir;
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
        if (::poll(&p, 1, 20000) <= 0)
            break; // still open long after the tool is done: the fault
        char buf[512];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) {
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
        for (const QStringList& args : {QStringList{"install", "PortName=COM9", "PortName=COM9S"},
                                        QStringList{"updatefnames"}}) {
            const ToolRun r = setupc(folder, args);
            EXPECT_EQ(r.code, 1) << c.what;
            EXPECT_TRUE(r.output.contains(c.message)) << c.what << ": " << r.output.toStdString();
            EXPECT_TRUE(r.output.contains("KMX_COMDIR")) << "names the fix: " << c.what;
        }
        std::error_code ec;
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
