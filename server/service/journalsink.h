#pragma once
// The service's log lines in the system journal, beside the daily file: each line one
// journal entry in UTF-8 (MESSAGE, PRIORITY, SYSLOG_IDENTIFIER), sent as one datagram of
// the journal's native protocol to its socket. A line that cannot be sent is lost, as a
// daily-file line is; the service goes on.
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/expected.h"

namespace kmx
{

class JournalSink
{
public:
    static constexpr const char* kSocketPath = "/run/systemd/journal/socket";

    explicit JournalSink(std::string identifier, std::string socketPath = kSocketPath);
    ~JournalSink();
    JournalSink(const JournalSink&) = delete;
    JournalSink& operator=(const JournalSink&) = delete;

    // Fails, saying why, when the journal's socket cannot be reached.
    Expected<void> open();
    void send(std::string_view utf8Message);

    // syslog priorities: 3 error, 4 warning, 5 notice, 6 info. A line that reports a
    // failure ("Ошибка ...") is an error; one that reports something missing, refused or
    // not working is a warning; the service's start, stop and listening ports are notices.
    static int priorityOf(std::string_view utf8Message);
    // One journal entry: "KEY=value\n" fields; a value holding a newline goes in the
    // binary form (KEY, '\n', its length as 64-bit little-endian, the value, '\n').
    static Bytes entry(std::string_view identifier, int priority, std::string_view utf8Message);

    // Whether this process's standard error is connected to the journal ($JOURNAL_STREAM
    // names its device and inode), as under a systemd unit.
    static bool stderrIsJournal();

private:
    std::string identifier_;
    std::string socketPath_;
    int fd_ = -1;
};

} // namespace kmx
