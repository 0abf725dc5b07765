#pragma once
// Downloading an offered file from the update server into a folder: "GetFile=NAME#", the
// "file#" header, exactly the announced bytes, "EndTransfer". The file is saved under the
// plain name the server gave, through the one file-replacing function, only when it is
// whole. The owner's one-second timer calls secondTick(): a download without progress for
// kStallSeconds is ended.
#include <cstdint>
#include <string>

#include "configurator/net/download_receiver.h"
#include "configurator/net/net_transport.h"
#include "configurator/net/server_endpoint.h"

namespace kmx::net
{

class FileDownloadEvents
{
public:
    virtual ~FileDownloadEvents() = default;
    virtual void downloadConnected() {}                     // the request went out
    virtual void downloadStarted(std::uint64_t /*size*/) {} // the header arrived
    virtual void downloadProgress(int /*percent*/) {}
    virtual void downloadSaved(const std::string& path) = 0;
    virtual void downloadNotOnServer() = 0; // "file not exists"
    // socketCode: the connection's error code, or -1 (refusal, bound, time-out, save).
    virtual void downloadFailed(int socketCode, const std::string& text) = 0;
};

class FileDownload
{
public:
    static constexpr int kStallSeconds = 30;

    FileDownload(NetTransport& transport, FileDownloadEvents& events);
    ~FileDownload();
    FileDownload(const FileDownload&) = delete;
    FileDownload& operator=(const FileDownload&) = delete;

    // False (and nothing sent) for a name that cannot go into the request.
    bool start(const ServerEndpoint& server, const std::string& name, const std::string& folder);
    void cancel();
    void secondTick();
    bool busy() const { return state_ != State::Idle; }

private:
    enum class State { Idle, Connecting, Receiving };

    void onReadable();
    void complete();
    void fail(int code, const std::string& text);
    bool finish();

    NetTransport& transport_;
    FileDownloadEvents& events_;
    State state_ = State::Idle;
    std::string name_, folder_;
    DownloadReceiver receiver_{DownloadReceiver::Kind::File};
    int quietSeconds_ = 0;
};

} // namespace kmx::net
