#pragma once
// The system's one log format: a line "[hh:mm:ss.mmm] - text\r\n" in Windows-1251,
// appended to the day's file "yyyy-mm-dd.log" in the log folder. The file's name comes
// from each line's own time, so the first line after midnight opens the next day's file.
// By default every line is written whole to the file before WriteLog returns. A busy
// program may defer the lines instead (setDeferred): they are kept in order and written
// together, with one write, by flush(); the program calls it once per pass of its event
// loop, before the loop waits again. A deferred line is then not yet on disk when WriteLog
// returns. Lines are never split or reordered either way. The day's file stays open between lines
// (opening it anew for each line cost more than the rest of a busy server's work); it is opened
// again when the day changes, when the folder changes, after a failed write, and when the file was
// deleted meanwhile (looked at once a second). Control characters of a message are written as '?',
// so that no text from outside can start a forged line or reach a terminal raw. Files are created
// 0640 and the folder 0700. Day files older than a set number of days are removed when a new day's
// file is opened.
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

namespace kmx
{

struct LocalTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

using LocalClock = std::function<LocalTime()>;

// A text converted once for lines that are written again and again (the lines of every
// relayed packet): its Windows-1251 form with control characters as '?', exactly what a
// line holding it would hold, so writing it costs no conversion.
class LogMessage
{
public:
    LogMessage() = default;
    LogMessage(std::initializer_list<std::string_view> utf8Parts);

    const std::string& utf8() const { return utf8_; }
    const std::string& cp1251() const { return cp1251_; }

private:
    std::string utf8_;
    std::string cp1251_;
};

// A part of a line: a converted text, or plain ASCII without control characters (digits),
// which is the same in both forms.
struct LogPart {
    LogPart(const LogMessage& m) : utf8(m.utf8()), cp1251(m.cp1251()) {}
    static LogPart ascii(std::string_view text) { return LogPart(text, text); }

    std::string_view utf8;
    std::string_view cp1251;

private:
    LogPart(std::string_view u, std::string_view c) : utf8(u), cp1251(c) {}
};

LocalTime localTimeNow();

class DailyLog
{
public:
    explicit DailyLog(std::string folder = {}, LocalClock clock = localTimeNow);
    ~DailyLog();
    DailyLog(const DailyLog&) = delete;
    DailyLog& operator=(const DailyLog&) = delete;

    void setFolder(std::string folder);
    std::string folder() const;
    void setClock(LocalClock clock);
    // Day files ("yyyy-mm-dd.log") are kept for `days` days, today's included; older ones
    // are removed now and whenever a new day's file is opened. 0 keeps them all.
    void setKeepDays(int days);

    // Appends one line. Never fails towards the caller: a line that cannot be written is lost.
    // Safe to call from several threads; lines are written whole, one at a time.
    void WriteLog(std::string_view utf8Message);
    // One line whose message is these parts, one after the other: the same line as their
    // concatenation, built in place.
    void WriteLog(std::initializer_list<std::string_view> utf8Parts);
    // A line of parts converted beforehand: the same line as WriteLog of their texts.
    void WriteLog(std::initializer_list<LogPart> parts);

    // Every line's message also goes to `mirror` at once, in UTF-8 with its control
    // characters as '?' (the service's journal), whether or not the file takes it.
    using Mirror = std::function<void(const std::string& utf8Message)>;
    void setMirror(Mirror mirror);

    // Deferred lines wait in memory until flush(), which writes them all with one write.
    // They are also written when a line belongs to another file (a new day), when they
    // pass kMaxDeferred bytes, when deferring is turned off and when the log is destroyed.
    static constexpr std::size_t kMaxDeferred = 64 * 1024;
    void setDeferred(bool deferred);
    void flush();

    static std::string fileName(const LocalTime& t);
    static std::string formatLine(const LocalTime& t, std::string_view utf8Message);
    static void appendLine(std::string& out, const LocalTime& t,
                           std::initializer_list<std::string_view> utf8Parts);
    static void appendLine(std::string& out, const LocalTime& t,
                           std::initializer_list<LogPart> parts);

private:
    // Writes the line that append(out, time) puts into out; utf8Parts go to the mirror.
    template <typename Parts, typename AppendLine>
    void writeLine(const Parts& utf8Parts, const AppendLine& append);
    void mirror(std::string message);
    // The day's file of a line of time t (kept while the day and the folder stay).
    const std::string& pathOf(const LocalTime& t);
    // Writes whole lines of one day's file; the caller holds the lock.
    void writeLines(const std::string& path, const LocalTime& t, std::string_view lines);
    void flushLocked();
    void closeFile();
    void removeOldFiles(const LocalTime& today);

    mutable std::mutex mutex_;
    std::string folder_;
    LocalClock clock_;
    int fd_ = -1;          // the open day's file, or -1
    std::string openPath_; // its path
    std::string lastPath_; // the last day's file opened, to see a new day
    std::string dayPath_;  // pathOf's last answer, for the day dayOfPath_
    int dayOfPath_[3] = {-1, -1, -1};
    long long checkedSecond_ = -1; // when it was last seen to be still in its folder
    int keepDays_ = 0;
    bool deferred_ = false;
    Mirror mirror_;
    std::string pending_; // deferred lines, all of the file pendingPath_
    std::string pendingPath_;
    LocalTime pendingTime_; // the newest deferred line's time
};

} // namespace kmx
