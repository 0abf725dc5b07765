// The window bench's probe: inert without its variable; with it, it reports painted frames
// and clicks a named control through the window, as a mouse would.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "desktop/frameprobe.h"

namespace
{

void ensureApp()
{
    static int argc = 1;
    static char name[] = "frameprobe_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's input devices must not outlive it at exit.
    static auto* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
}

// The next line from the program's side, running its events meanwhile; empty after 10 s.
std::string nextLine(int fd, std::string& buf)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (const auto end = buf.find('\n'); end != std::string::npos) {
            const std::string line = buf.substr(0, end);
            buf.erase(0, end + 1);
            return line;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        char chunk[256];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0)
            buf.append(chunk, std::size_t(n));
    }
    return {};
}

} // namespace

TEST(FrameProbe, ReportsFramesAndClicksANamedControlOnlyWhenAsked)
{
    ensureApp();
    ::unsetenv(kmx::kFrameProbeVariable);
    EXPECT_FALSE(kmx::installFrameProbe()) << "no variable, no probe";
    ::setenv(kmx::kFrameProbeVariable, "not a descriptor", 1);
    EXPECT_FALSE(kmx::installFrameProbe());

    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ::setenv(kmx::kFrameProbeVariable, std::to_string(sv[1]).c_str(), 1);
    ASSERT_TRUE(kmx::installFrameProbe());
    EXPECT_EQ(::getenv(kmx::kFrameProbeVariable), nullptr) << "not passed on to children";

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton("Switch");
    button->setObjectName("SwitchButton");
    layout->addWidget(button);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] {
        ++clicks;
        button->setText(clicks % 2 ? "Переключить" : "Switch");
    });
    window.show();

    std::string buf;
    long long shown = 0, cpu = -1;
    const std::string frame = nextLine(sv[0], buf);
    ASSERT_EQ(std::sscanf(frame.c_str(), "frame %lld %lld", &shown, &cpu), 2) << frame;
    EXPECT_GT(shown, 0);
    EXPECT_GT(cpu, 0);

    ASSERT_EQ(::send(sv[0], "click SwitchButton\nclick Nothing\n", 33, 0), 33);
    std::string line = nextLine(sv[0], buf);
    while (line.rfind("frame ", 0) == 0)
        line = nextLine(sv[0], buf);
    long long clickedAt = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "clicked %lld %lld", &clickedAt, &cpu), 2) << line;
    EXPECT_GE(clickedAt, shown);
    EXPECT_EQ(clicks, 1) << "pressed and released over the button";
    // The new caption is painted after the click, and the unknown name is answered.
    bool repainted = false, missing = false;
    for (line = nextLine(sv[0], buf); !line.empty() && !(repainted && missing);
         line = nextLine(sv[0], buf)) {
        long long at = 0;
        if (std::sscanf(line.c_str(), "frame %lld", &at) == 1)
            repainted = repainted || at >= clickedAt;
        missing = missing || line == "missing Nothing";
    }
    EXPECT_TRUE(repainted);
    EXPECT_TRUE(missing);
    EXPECT_EQ(clicks, 1);
    ::close(sv[0]);
}
