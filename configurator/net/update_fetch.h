#pragma once
// Fetching an offered file into the downloads folder. The name asked for decides what
// follows: a configurator release is followed by its signature file ("<release>.sig",
// fetched the same way) and checked against the publisher key, over that name, and against
// the program's own version; other files (firmware) are only downloaded. An answer under
// another name than the one asked for is refused and nothing is saved.
#include <optional>
#include <string>

#include "common/expected.h"
#include "common/releasesignature.h"
#include "configurator/net/file_download.h"

namespace kmx::net
{

class UpdateFetchEvents : public FileDownloadEvents
{
public:
    // A release and its signature are in the folder; verdict says whether it may start.
    virtual void releaseChecked(const std::string& path, const Expected<bool>& verdict) = 0;
    // Another file fetched with its signature (start's signedOnly): it and its signature
    // are in the folder; verdict says whether it is the publisher's, under the name asked.
    virtual void signedFileChecked(const std::string& path, const Expected<bool>& verdict)
    {
        releaseChecked(path, verdict);
    }
};

class UpdateFetch : private FileDownloadEvents
{
public:
    // The signature comes over a connection of its own, so the release's connection
    // closes in order with its end marker sent.
    UpdateFetch(NetTransport& fileTransport, NetTransport& signatureTransport,
                UpdateFetchEvents& events);

    // key: the publisher key releases are checked against (nothing: every release fails);
    // ownVersion: the running program's version, which a release must be newer than;
    // signedOnly: any other file (firmware to be flashed) is fetched with its signature too
    // and checked against the key.
    bool start(const ServerEndpoint& server, const std::string& name, const std::string& folder,
               std::optional<release::PublicKey> key, const std::string& ownVersion,
               bool signedOnly = false);
    void secondTick()
    {
        download_.secondTick();
        signature_.secondTick();
    }
    bool busy() const { return download_.busy() || signature_.busy(); }

private:
    void downloadConnected() override;
    void downloadStarted(std::uint64_t size) override;
    void downloadProgress(int percent) override;
    void downloadSaved(const std::string& path) override;
    void downloadNotOnServer() override;
    void downloadFailed(int socketCode, const std::string& text) override;
    // The verdict on the file whose signature was fetched, to the event that fits its name.
    void checked(const std::string& path, const Expected<bool>& verdict);

    UpdateFetchEvents& events_;
    FileDownload download_;
    FileDownload signature_;
    ServerEndpoint server_;
    std::string folder_;
    std::optional<release::PublicKey> key_;
    std::string name_; // the name asked for
    std::string ownVersion_;
    bool signedOnly_ = false;
    std::string releasePath_; // set while its signature is fetched
};

} // namespace kmx::net
