#pragma once
// The files the update server offers and serves: firmware images in "firmware/" and
// configurator releases in "releases/" of its home folder. The folders are looked at anew
// for every request, so a file copied in is offered at once. Only plain files count: a
// link is skipped (and never opened through), and so is a name the request cannot carry
// ("#"), each with one log line. A file is offered only when its signature ("NAME.sig",
// over its name and bytes) verifies with the publisher key; one that does not is logged
// once and the next older one is offered. Verdicts are kept until the file or its
// signature changes, so a 16 MiB release is not read for every request.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "common/releasesignature.h"

namespace kmx::updserver
{

class Catalogue
{
public:
    using Log = std::function<void(const std::string&)>;

    Catalogue(std::string firmwareFolder, std::string releaseFolder, Log log = {});

    // Nothing: no file verifies, so none is offered.
    void setPublisherKey(std::optional<release::PublicKey> key);

    // The newest firmware for a modem of device type `type` that its bootloader takes (the
    // firmware magic, the family in the low four bits of the header's type, the whole image
    // there), newest by the build numbers of the names, the greater name on equal numbers.
    // Files made for exactly this type are preferred; another type of the family is offered
    // only when there is none.
    std::optional<std::string> newestFirmware(unsigned type);
    // The newest release: names holding "KMX" with a version behind "_v".
    std::optional<std::string> newestRelease();

    struct OpenFile {
        int descriptor = -1; // the caller's to close
        std::uint64_t size = 0;
    };
    // Opens a plain name that is a plain file (not a link) in one of the two folders
    // (firmware first), not larger than a download may be; nothing otherwise.
    std::optional<OpenFile> openServedFile(const std::string& name) const;

private:
    struct Candidate {
        std::string path, name;
    };
    template <typename Visit> void forEachFile(const std::string& folder, Visit visit);
    bool verifies(const Candidate& file);
    void logOnce(const std::string& what, const std::string& line);

    std::string firmware_, releases_;
    Log log_;
    std::optional<release::PublicKey> key_;
    // path -> the file's and its signature's identity when checked, and the verdict
    struct Verdict {
        std::string identity;
        bool ok = false;
    };
    std::map<std::string, Verdict> verdicts_;
    std::set<std::string> logged_; // what has been logged once
};

} // namespace kmx::updserver
