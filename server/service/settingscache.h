#pragma once
// The settings file kept in memory for the dispatcher's requests: read again only when
// the file on disk changed (its size, modification time or identity), so that a listing
// of many modems does not read the whole file once per modem. Writes go straight to
// the file; the copy is then read anew.
#include <sys/types.h>

#include "common/inifile.h"

namespace kmx
{

class SettingsCache
{
public:
    explicit SettingsCache(IniFile& file) : file_(file) {}

    // The file as it stands. A file that cannot be read gives an empty document (the
    // defaults) and is tried again at the next call.
    const IniDocument& current();
    // After a write through the file: the next current() reads it back (a write may
    // land within the clock tick of the stamp held).
    void forget() { valid_ = false; }
    // How often the file was read (for tests).
    int reads() const { return reads_; }

private:
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long seconds = 0, nanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stampNow() const;

    IniFile& file_;
    IniDocument document_;
    Stamp stamp_;
    bool valid_ = false;
    int reads_ = 0;
};

} // namespace kmx
