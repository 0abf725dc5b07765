/*
 * Runs two FileDownload objects one after the other: the first fetches the asked-for file, and for
 * a release (or any file when signedOnly is set) the second fetches "<name>.sig" into the same
 * folder, after which the verdict goes to releaseChecked or signedFileChecked. releasePath_ is the
 * shared state that tells the phases apart: empty means a callback belongs to the file's own
 * download and is passed to the owner, while set means the signature phase, whose every outcome
 * ends in checked().
 */
#include "update_fetch.h"

#include "configurator/net/release_check.h"
#include "configurator/net/update_offers.h"

namespace kmx::net
{

UpdateFetch::UpdateFetch(NetTransport& fileTransport, NetTransport& signatureTransport,
                         UpdateFetchEvents& events)
    : events_(events), download_(fileTransport, *this), signature_(signatureTransport, *this)
{
}

bool UpdateFetch::start(const ServerEndpoint& server, const std::string& name,
                        const std::string& folder, std::optional<release::PublicKey> key,
                        const std::string& ownVersion, bool signedOnly)
{
    signedOnly_ = signedOnly;
    server_ = server;
    folder_ = folder;
    key_ = key;
    name_ = name;
    ownVersion_ = ownVersion;
    releasePath_.clear();
    // Without this, a leftover signature fetch's events would arrive while releasePath_ is empty
    // and reach the owner as events of this download.
    signature_.cancel();
    return download_.start(server, name, folder);
}

void UpdateFetch::downloadConnected()
{
    // Connect, start and progress of the signature fetch are kept from the owner; only the file's
    // own download reports them.
    if (releasePath_.empty())
        events_.downloadConnected();
}

void UpdateFetch::downloadStarted(std::uint64_t size)
{
    if (releasePath_.empty())
        events_.downloadStarted(size);
}

void UpdateFetch::downloadProgress(int percent)
{
    if (releasePath_.empty())
        events_.downloadProgress(percent);
}

void UpdateFetch::downloadSaved(const std::string& path)
{
    // In the signature phase, releasePath_ is copied and cleared first, so the verdict is
    // delivered once and the fetch counts as over.
    if (!releasePath_.empty()) {
        const std::string release = releasePath_;
        releasePath_.clear();
        // The signature must be saved beside the file as its path plus the suffix; any other path
        // fails the check.
        if (path != release + release::kSignatureSuffix) {
            checked(release,
                    Expected<bool>::failure("the server sent " + path + " as the signature"));
            return;
        }
        if (!key_) {
            checked(release, Expected<bool>::failure("this build carries no publisher key"));
            return;
        }
        // A release is verified against name, key and own version, so one not newer than the
        // program fails; other signed files are only checked against the key over the asked name.
        const auto asked = downloadFileName(name_);
        if (asked && isReleaseName(*asked)) {
            checked(release, verifyRelease(release, {name_, *key_, ownVersion_}));
            return;
        }
        const auto verdict = release::verifyFileOnDisk(release, asked.value_or(""), *key_);
        checked(release, verdict ? Expected<bool>(true) : Expected<bool>::failure(verdict.error()));
        return;
    }
    // The name asked for decides the check, never the name the server answered with
    // (the download refuses another name anyway).
    const auto asked = downloadFileName(name_);
    // Files without a plain name, and non-release files while signedOnly is off, end here; a
    // release always goes on to its signature.
    if (!asked || (!isReleaseName(*asked) && !signedOnly_)) {
        events_.downloadSaved(path);
        return;
    }
    // The signature is asked for under the asked name plus the suffix, over its own transport,
    // into the same folder.
    releasePath_ = path;
    signature_.start(server_, *asked + release::kSignatureSuffix, folder_);
}

void UpdateFetch::downloadNotOnServer()
{
    if (releasePath_.empty()) {
        events_.downloadNotOnServer();
        return;
    }
    // A missing signature fails the check instead of being reported as a file not on the server.
    const std::string release = releasePath_;
    releasePath_.clear();
    checked(release, Expected<bool>::failure("the server has no signature for it"));
}

void UpdateFetch::downloadFailed(int socketCode, const std::string& text)
{
    if (releasePath_.empty()) {
        events_.downloadFailed(socketCode, text);
        return;
    }
    const std::string release = releasePath_;
    releasePath_.clear();
    checked(release, Expected<bool>::failure("its signature was not fetched: " + text));
}

void UpdateFetch::checked(const std::string& path, const Expected<bool>& verdict)
{
    // The event is chosen from the asked name, as in downloadSaved, so a release always lands in
    // releaseChecked.
    const auto asked = downloadFileName(name_);
    if (asked && isReleaseName(*asked))
        events_.releaseChecked(path, verdict);
    else
        events_.signedFileChecked(path, verdict);
}

} // namespace kmx::net
