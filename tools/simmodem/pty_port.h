#pragma once
// The modem's end of a pseudo-terminal pair. The other end (the slave) is the port the
// configurator opens; it is reachable by its /dev/pts path and, when asked, by a symbolic
// link at a path of our choosing (removed again when the port closes, if it still leads
// there). A path that holds anything but a link to a pseudo-terminal that no longer exists
// is refused, never replaced.
#include <string>

#include "common/bytes.h"

namespace kmx::sim
{

// True when `path` is a symbolic link into /dev/pts/, as this tool makes them.
bool isOwnLink(const std::string& path);
// True when `path` is such a link and its terminal is gone: left by a run that ended.
bool isLeftoverLink(const std::string& path);

class PtyPort
{
public:
    PtyPort() = default;
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    // Opens the pair in raw mode; `linkPath` (may be empty) becomes a link to the slave.
    // On failure `error` says which system call failed and the system's reason.
    bool open(const std::string& linkPath, std::string* error);
    void close();

    const std::string& slavePath() const { return slavePath_; }
    // The path the configurator should open: the link when there is one.
    const std::string& portPath() const { return linkPath_.empty() ? slavePath_ : linkPath_; }

    // One read of what is there (after poll reported the port readable).
    Bytes readSome();
    int fd() const { return master_; }
    bool write(ByteView data);
    // Drops what the configurator has not read yet (the USB port vanishing on restart).
    bool dropUnread();
    // The system call that failed last in readSome, write or dropUnread, and why.
    const std::string& lastError() const { return lastError_; }

private:
    int master_ = -1;
    int slave_ = -1; // held open so the master never sees a hang-up between openings
    std::string slavePath_;
    std::string linkPath_;
    std::string lastError_;
};

} // namespace kmx::sim
