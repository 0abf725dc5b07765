#pragma once
// Where the configuration port keeps configurations: one folder (mode 0700) whose files
// (mode 0600) are the open namespace, and one sub-folder per site key ("site-" and a hash
// of the key). In each namespace IMEI.fcg is the newest configuration of a modem and
// IMEI.fcg.1, IMEI.fcg.2 ... the ones before it, as many as the server keeps. Storing
// writes the new file beside the old ones first, so a failure at any point loses nothing.
// Symbolic links are never followed. What each namespace and the whole folder hold is
// counted, and a store that would pass a quota is refused.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace kmx::updserver
{

class CloudStore
{
public:
    struct Limits {
        unsigned versions = 5;                      // kept per modem, the newest included
        std::uint64_t namespaceBytes = 64ull << 20; // one namespace, all versions
        std::uint64_t totalBytes = 1024ull << 20;   // the whole folder
    };

    // Makes the folder when it is missing and sets it and the files in it to 0700 and
    // 0600; counts what each namespace holds.
    CloudStore(std::string folder, Limits limits);

    // The namespace of a site key; the open namespace for an empty key.
    static std::string namespaceOf(std::string_view siteKey);

    enum class StoreFault { Quota, Io };
    struct StoreError {
        StoreFault fault = StoreFault::Io;
        std::string message;
    };
    // The same bytes as the newest are not stored again (no version is pushed out).
    Expected<void, StoreError> store(const std::string& ns, const std::string& imei,
                                     std::string_view bytes);
    // The version-th newest (1 the newest); nothing when none is kept; an error when a file
    // is there but cannot be read (a link, a folder, too large).
    Expected<std::optional<std::string>> load(const std::string& ns, const std::string& imei,
                                              unsigned version) const;

    std::uint64_t used(const std::string& ns) const;
    std::uint64_t usedTotal() const { return total_; }
    const std::string& folder() const { return folder_; }

private:
    std::string nsFolder(const std::string& ns) const;
    std::string fileName(const std::string& imei, unsigned version) const;
    void count(const std::string& ns, const std::string& path);

    std::string folder_;
    Limits limits_;
    std::map<std::string, std::uint64_t> used_;
    std::uint64_t total_ = 0;
};

} // namespace kmx::updserver
