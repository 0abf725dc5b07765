#pragma once
// A listener that keeps accepting through a connection flood. QTcpServer stops watching
// its socket for good after an accept error that is not temporary, running out of
// descriptors included: after a flood the port stayed dead until a restart. Here
//  - a connection is taken only while kReserve descriptors stay free for the process's
//    own files (log, settings, COM ports); past that it is closed at once,
//  - when accept() fails for want of descriptors, the pending connection is taken and
//    closed with a spare descriptor kept for the purpose, so the queue moves and the
//    flood's peers learn at once,
// and in both cases accepting pauses for kPauseMs and resumes. One log line begins an
// episode; it ends, with a line and the count of connections refused, at the first
// connection taken kQuietMs after the last refusal (a flood that frees a descriptor now
// and then would otherwise write two lines for every one).
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>

namespace kmx
{

class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int kPauseMs = 100;
    static constexpr int kReserve = 16;
    static constexpr qint64 kQuietMs = 5000;
    using Log = std::function<void(const std::string&)>;

    explicit GuardedTcpServer(QObject* parent = nullptr);
    ~GuardedTcpServer() override;

    // `what` names the listener in the log lines ("Порт модемов").
    void setGuardLog(std::string what, Log log);
    // A listener that takes descriptors hands each connection on as its bare descriptor
    // (nextPendingDescriptor, after newConnection) instead of as a QTcpSocket.
    void setTakesDescriptors(bool takes) { takesDescriptors_ = takes; }
    // The next accepted descriptor, now the caller's to close; -1 when none waits.
    int nextPendingDescriptor();
    bool paused() const { return resume_.isActive(); }
    // The pause's end: the listener is watched again.
    void resumeTimerTimer();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void refuse(const std::string& why);
    void acceptFailed(QAbstractSocket::SocketError error);

    std::string what_;
    Log log_;
    QTimer resume_;
    bool episode_ = false;
    long long refused_ = 0;
    QElapsedTimer sinceRefusal_;
    bool takesDescriptors_ = false;
    std::deque<int> pendingDescriptors_;
};

} // namespace kmx
