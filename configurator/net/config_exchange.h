#pragma once
// Parking a configuration file on the configuration server under a modem's IMEI and
// fetching it back. One connection per exchange: connect, one request, the transfer, the
// end marker, close. The owner's one-second timer calls secondTick(), which ends an
// exchange that has made no progress for kStallSeconds.
#include <QTimer>
#include <functional>
#include <string>

#include "common/expected.h"
#include "configurator/net/download_receiver.h"
#include "configurator/net/net_transport.h"
#include "configurator/net/server_endpoint.h"

namespace kmx::net
{

class ConfigExchangeEvents
{
public:
    virtual ~ConfigExchangeEvents() = default;
    virtual void uploadStored() = 0;                                      // "EndTransfer"
    virtual void configurationReceived(const std::string& fileBytes) = 0; // whole file
    virtual void configurationNotStored() = 0;                            // "notexists"
    // The configuration to send could not be had (saved or read).
    virtual void configurationUnreadable(const std::string& problem) = 0;
    // socketCode is the connection's error code, or -1 for a refusal, a time-out, a
    // bound or an early close; text says which.
    virtual void exchangeFailed(bool upload, int socketCode, const std::string& text) = 0;
};

class ConfigExchange
{
public:
    static constexpr int kStallSeconds = 30;
    static constexpr int kUploadPauseMs = 200;

    using FileSource = std::function<Expected<std::string>()>;

    ConfigExchange(NetTransport& transport, ConfigExchangeEvents& events);
    ~ConfigExchange();
    ConfigExchange(const ConfigExchange&) = delete;
    ConfigExchange& operator=(const ConfigExchange&) = delete;

    enum class Start { Started, EmptyKey, BadKey, BadSiteKey };
    // The file is taken from source once the connection stands. With a site key the
    // configuration is filed in the site's namespace (the key travels as "IMEI:KEY").
    Start upload(const ServerEndpoint& server, const std::string& imei, FileSource source,
                 const std::string& siteKey = {});
    // version: 1 the newest, 2 the one before, ...
    Start download(const ServerEndpoint& server, const std::string& imei,
                   const std::string& siteKey = {}, unsigned version = 1);

    // The pause between the header and the file's bytes has passed (its timer's handler).
    void pauseElapsed();
    void secondTick();
    bool busy() const { return state_ != State::Idle; }

private:
    enum class State {
        Idle,
        UploadConnecting,
        UploadPause,
        UploadSent,
        DownloadConnecting,
        Downloading
    };

    Start begin(const ServerEndpoint& server, const std::string& imei, const std::string& siteKey,
                unsigned version, State connecting);
    void onConnected();
    void onReadable();
    void onDisconnected();
    void onFailed(int code, const std::string& text);
    // Ends the exchange; the transport is closed first, so no event of it comes after.
    void finish();
    void fail(int code, const std::string& text);
    bool uploading() const;

    NetTransport& transport_;
    ConfigExchangeEvents& events_;
    State state_ = State::Idle;
    std::string key_;
    FileSource source_;
    QByteArray pendingFile_;
    QByteArray answer_;
    DownloadReceiver receiver_{DownloadReceiver::Kind::Configuration};
    int quietSeconds_ = 0;
    QTimer pause_;
};

} // namespace kmx::net
