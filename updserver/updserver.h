#pragma once
// The update and configuration server: firmware and configurator releases on the update
// port, configurations filed under a modem's IMEI on the configuration port. One thread;
// every connection is bounded in what it may send, in how long it may stay silent, and in
// how many may be open at once.
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/dailylog.h"
#include "updserver/catalogue.h"
#include "updserver/connection.h"
#include "updserver/requests.h"
#include "updserver/settings.h"

namespace kmx::updserver
{

class UpdServer : public QObject
{
    Q_OBJECT
public:
    static constexpr std::size_t kMaxConnectionsPerPort = 32;

    using MonotonicClock = std::function<qint64()>; // milliseconds

    // home holds Log/, firmware/, releases/ and configs/ (created when missing).
    explicit UpdServer(std::string home, MonotonicClock clock = {});
    ~UpdServer() override;

    // Opens both ports; false (with the reason in error()) when one cannot be opened,
    // and then neither stays open.
    bool start(const Settings& settings);
    void stop();
    const std::string& error() const { return error_; }
    quint16 updatePort() const { return update_.serverPort(); }
    quint16 configPort() const { return config_.serverPort(); }
    std::size_t connectionCount(PortKind port) const;

    // The one-second timer's work: closes connections silent for the idle time.
    void checkIdleConnections();

    void WriteLog(const std::string& text) { log_.WriteLog(text); }
    std::string configsFolder() const { return home_ + "/configs"; }

private:
    void accept(PortKind port);
    void onReadyRead(Connection* c);
    void onBytesWritten(Connection* c);
    void onDisconnected(Connection* c);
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

    void handleUpdateRequest(Connection* c);
    void startFile(Connection* c, const std::string& name);
    void feedFile(Connection* c);
    void handleConfigRequest(Connection* c);
    void receiveUpload(Connection* c);
    void sendConfiguration(Connection* c, const std::string& imei);

    std::string home_;
    MonotonicClock clock_;
    DailyLog log_;
    Catalogue catalogue_;
    Settings settings_;
    QTcpServer update_, config_;
    QTimer idleTimer_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::string error_;
};

} // namespace kmx::updserver
