#pragma once
// The update and configuration server: firmware and configurator releases on the update
// port, configurations filed under a modem's IMEI on the configuration port. One thread;
// every connection is bounded in what it may send, in how long it may stay silent, in how
// long its request and its transfer may take, and in how many may be open at once, from
// one source address and in all.
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/dailylog.h"
#include "common/releasesignature.h"
#include "server/eventloop/guardedtcpserver.h"
#include "updserver/catalogue.h"
#include "updserver/cloudstore.h"
#include "updserver/connection.h"
#include "updserver/misslimiter.h"
#include "updserver/requests.h"
#include "updserver/settings.h"

namespace kmx::updserver
{

class UpdServer : public QObject
{
    Q_OBJECT
public:
    static constexpr std::size_t kMaxConnectionsPerPort = 32;
    // One source (an IPv4 address, an IPv6 /64) holds no more on a port, so a flood from
    // one never takes the places of the others.
    static constexpr std::size_t kMaxConnectionsPerAddress = 4;
    // A request must be whole this long after the connection, however it trickles in.
    static constexpr qint64 kRequestDeadlineMs = 10'000;
    // A transfer (upload, download, and the end marker after it) may take this long plus
    // its size at the minimum rate.
    static constexpr qint64 kTransferGraceMs = 30'000;
    static constexpr qint64 kMinTransferBytesPerSecond = 4096;
    // An answered connection waits this long for the client's close.
    static constexpr qint64 kClosingMs = 10'000;

    using MonotonicClock = std::function<qint64()>; // milliseconds

    // home holds Log/, firmware/, releases/ and configs/ (created when missing).
    explicit UpdServer(std::string home, MonotonicClock clock = {});
    ~UpdServer() override;

    // Reads the publisher key and opens both ports; false (with the reason in error()) when
    // the key given cannot be read or a port cannot be opened, and then neither stays open.
    bool start(const Settings& settings);
    void stop();
    const std::string& error() const { return error_; }
    quint16 updatePort() const { return update_.serverPort(); }
    quint16 configPort() const { return config_.serverPort(); }
    std::size_t connectionCount(PortKind port) const;
    // Those of them in one state (the tests wait for a transfer to be under way).
    std::size_t connectionCount(PortKind port, Connection::State state) const;
    // The listeners, for the tests of the accept rule.
    GuardedTcpServer& listener(PortKind port)
    {
        return port == PortKind::Update ? update_ : config_;
    }

    // The one-second timer's work: closes connections silent for the idle time and those
    // past their deadline.
    void checkIdleConnections();

    void WriteLog(const std::string& text) { log_.WriteLog(text); }
    std::string configsFolder() const { return home_ + "/configs"; }

private:
    void accept(PortKind port);
    // Refuses a connection beyond a limit; one log line per source and minute.
    void refuseAtAccept(int descriptor, const std::string& address, const std::string& peer,
                        const std::string& why);
    void onReadyRead(Connection* c);
    void onBytesWritten(Connection* c);
    void onDisconnected(Connection* c);
    // A new state brings a new deadline.
    void updateDeadline(Connection* c);
    // Ends a connection once: logs the reason (when there is one) and drops it.
    void endConnection(Connection* c, const std::string& reason);
    // Sends the last text of an exchange and closes once it is out.
    void answerAndClose(Connection* c, const QByteArray& answer);
    void refuse(Connection* c, const std::string& problem);
    void touch(Connection* c);
    // Keeps a half request waiting and refuses a bad or overlong one; true once complete.
    bool requestComplete(Connection* c, RequestState state, const std::string& problem);
    // After a file went out only the client's end marker may come; doneLog is logged on it.
    void awaitEndMarker(Connection* c, const QByteArray& bytes, const char* marker,
                        const std::string& doneLog);
    bool loadPublisherKey(const Settings& settings);

    void handleUpdateRequest(Connection* c);
    void startFile(Connection* c, const std::string& name);
    void handleConfigRequest(Connection* c);
    void receiveUpload(Connection* c);
    void sendConfiguration(Connection* c, const std::string& imei, unsigned version, bool charged);
    void openCloud(const Settings& settings);
    // The configuration's name in the log: the IMEI, and the site key's folder.
    static std::string cloudLabel(const Connection* c);

    std::string home_;
    MonotonicClock clock_;
    DailyLog log_;
    Catalogue catalogue_;
    std::unique_ptr<CloudStore> cloud_;
    MissLimiter misses_;
    Settings settings_;
    GuardedTcpServer update_, config_;
    QTimer idleTimer_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::map<std::string, qint64> refusalLogged_; // source -> when its refusal was logged
    std::string error_;
};

} // namespace kmx::updserver
