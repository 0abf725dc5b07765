#include "desktop/frameprobe.h"

#include <QApplication>
#include <QByteArray>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#ifdef KMX_FRAME_PROBE_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

namespace kmx
{
namespace
{

long long nanoseconds(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// "T C": the moment, and the CPU time of the whole process (all its threads) until then.
std::string stamp()
{
    return std::to_string(nanoseconds(CLOCK_MONOTONIC)) + " " +
           std::to_string(nanoseconds(CLOCK_PROCESS_CPUTIME_ID));
}

class FrameProbe : public QObject
{
public:
    explicit FrameProbe(int fd) : QObject(qApp), fd_(fd), commands_(fd, QSocketNotifier::Read, this)
    {
        connect(&commands_, &QSocketNotifier::activated, this, &FrameProbe::readCommands);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !framePending_ && watched->isWidgetType()) {
            framePending_ = true;
            // A frame is painted and flushed to the window system within the one event being
            // handled now (an expose or an update request); a queued call runs after it.
            QMetaObject::invokeMethod(this, &FrameProbe::framePainted, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void framePainted()
    {
        framePending_ = false;
        waitForDisplayServer();
        send("frame " + stamp());
    }

    // A round trip to the X server: it answers only after handling every request sent
    // before, the frame's image among them.
    static void waitForDisplayServer()
    {
#ifdef KMX_FRAME_PROBE_XCB
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (xcb_connection_t* c = x11 ? x11->connection() : nullptr)
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
#endif
    }

    void readCommands()
    {
        char buf[512];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) { // the bench has gone
            commands_.setEnabled(false);
            return;
        }
        if (n < 0)
            return;
        pending_.append(buf, n);
        for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
            const QByteArray line = pending_.left(end).trimmed();
            pending_.remove(0, end + 1);
            if (line.startsWith("click "))
                click(QString::fromUtf8(line.mid(6)));
        }
        if (pending_.size() > 4096)
            pending_.clear();
    }

    static QWidget* visibleControl(const QString& name)
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            QWidget* w = top->objectName() == name ? top : top->findChild<QWidget*>(name);
            if (w && w->isVisible())
                return w;
        }
        return nullptr;
    }

    void click(const QString& name)
    {
        QWidget* control = visibleControl(name);
        QWindow* window = control ? control->window()->windowHandle() : nullptr;
        if (!window) {
            send("missing " + name.toStdString());
            return;
        }
        const QPoint middle = control->rect().center();
        const QPointF local = control->mapTo(control->window(), middle);
        const QPointF global = control->mapToGlobal(middle);
        const std::string at = stamp();
        // Through the window, as the window system delivers a click: the window finds the
        // control under the point, presses and releases it.
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(window, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(window, &release);
        send("clicked " + at);
    }

    void send(const std::string& text)
    {
        const std::string line = text + "\n";
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return; // the bench has gone: the program goes on without it
            done += static_cast<std::size_t>(n);
        }
    }

    int fd_;
    QSocketNotifier commands_;
    QByteArray pending_;
    bool framePending_ = false;
};

} // namespace

bool installFrameProbe()
{
    const QByteArray value = qgetenv(kFrameProbeVariable);
    if (value.isEmpty() || !qApp)
        return false;
    qunsetenv(kFrameProbeVariable);
    bool ok = false;
    const int fd = value.toInt(&ok);
    if (!ok || fd <= STDERR_FILENO || ::fcntl(fd, F_GETFD) < 0)
        return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    new FrameProbe(fd);
    return true;
}

} // namespace kmx
