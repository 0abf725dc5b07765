// The pair tool as the dispatcher and the server use it: real socat, real terminals.
#include <QProcess>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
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
