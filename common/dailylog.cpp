/*
 * Writes timestamped log lines into one file per day and keeps that file open between lines. Every
 * WriteLog overload goes through writeLine, which, under mutex_, sends the message to the mirror,
 * takes one time from the clock and finds the day's path with pathOf. It then either writes the
 * line at once through writeLines or appends it to pending_ for flushLocked to write later.
 * writeLines opens, reopens and creates the file and its folder, and calls removeOldFiles when a
 * new day's file opens. pathOf, writeLines, flushLocked and removeOldFiles expect the caller to
 * hold mutex_.
 */
#include "dailylog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "codepage.h"
#include "localclock.h"

namespace kmx
{

// The milliseconds come from the same time point as the seconds. tm counts years from 1900 and
// months from 0, hence the additions.
LocalTime localTimeNow()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::tm tm = localTimeOf(secs);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,          tm.tm_hour,
            tm.tm_min,         tm.tm_sec,     static_cast<int>(ms)};
}

DailyLog::DailyLog(std::string folder, LocalClock clock)
    : folder_(std::move(folder)), clock_(std::move(clock))
{
}

// Lines still deferred are written before the file closes. A destructor must not throw, so a
// failure here is swallowed.
DailyLog::~DailyLog()
{
    try {
        std::lock_guard lock(mutex_);
        flushLocked();
    } catch (...) {
        // The deferred lines are lost.
    }
    closeFile();
}

void DailyLog::setDeferred(bool deferred)
{
    std::lock_guard lock(mutex_);
    deferred_ = deferred;
    if (!deferred)
        flushLocked();
}

void DailyLog::flush()
{
    try {
        std::lock_guard lock(mutex_);
        flushLocked();
    } catch (...) {
        // The deferred lines are lost; the caller goes on.
    }
}

// All pending lines go with the newest one's time. writeLines uses it for its once-a-second check
// and, on a new day, to pick which old files to remove.
void DailyLog::flushLocked()
{
    if (pending_.empty())
        return;
    writeLines(pendingPath_, pendingTime_, pending_);
    pending_.clear();
    pendingPath_.clear();
}

void DailyLog::closeFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    openPath_.clear();
}

// Pending lines go first, since their path is in the old folder. A cached year of -1 makes pathOf
// build the next path anew, and the old file is closed.
void DailyLog::setFolder(std::string folder)
{
    std::lock_guard lock(mutex_);
    flushLocked();
    folder_ = std::move(folder);
    dayOfPath_[0] = -1;
    closeFile();
}

std::string DailyLog::folder() const
{
    std::lock_guard lock(mutex_);
    return folder_;
}

void DailyLog::setClock(LocalClock clock)
{
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

// A negative count becomes 0, which keeps every file. Old files are looked at now, with the log's
// own clock.
void DailyLog::setKeepDays(int days)
{
    std::lock_guard lock(mutex_);
    keepDays_ = days > 0 ? days : 0;
    try {
        removeOldFiles(clock_ ? clock_() : localTimeNow());
    } catch (...) {
        // Old files stay; the log goes on.
    }
}

namespace
{

// Writes value as exactly `digits` decimal digits; printf costs more than the rest of a line.
char* putDigits(char* out, int value, int digits)
{
    // Digits are written from the right, and a value with more digits keeps only its lowest ones,
    // so callers check the range first. For example, putDigits(p, 7, 2) writes "07".
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + digits;
}

bool inRange(int value, int limit)
{
    return value >= 0 && value < limit;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long long dayNumber(int year, int month, int day)
{
    // The year is taken to start in March, so the leap day is a year's last day. Traced for
    // 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 4 * 146097 + 135080 -
    // 719468 = 0.
    const long long y = year - (month <= 2 ? 1 : 0);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The day of a log file's name "yyyy-mm-dd.log", or nothing for any other name.
std::optional<long long> dayOfLogFile(const std::string& name)
{
    // Only names of exactly this shape count, so other files in the folder are never removed. The
    // day is checked only against 1..31, so February 31 still gets a number, past the month's end.
    if (name.size() != 14 || name[4] != '-' || name[7] != '-' || name.compare(10, 4, ".log") != 0)
        return std::nullopt;
    int parts[3] = {0, 0, 0};
    const int at[3][2] = {{0, 4}, {5, 2}, {8, 2}};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < at[i][1]; ++k) {
            const char c = name[static_cast<std::size_t>(at[i][0] + k)];
            if (c < '0' || c > '9')
                return std::nullopt;
            parts[i] = parts[i] * 10 + (c - '0');
        }
    }
    if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31)
        return std::nullopt;
    return dayNumber(parts[0], parts[1], parts[2]);
}

// Control characters would start forged lines or drive a terminal that shows the log.
void blankControls(std::string& text, std::size_t from)
{
    // Bytes from 0x80 up are left as they are, since Windows-1251 letters lie there.
    for (std::size_t i = from; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F)
            text[i] = '?';
}

} // namespace

std::string DailyLog::fileName(const LocalTime& t)
{
    // Fields in range take the quick path. Others fall back to snprintf, where %.4d pads to at
    // least four digits and keeps a sign or extra digits, so year 12345 gives "12345-".
    if (inRange(t.year, 10000) && inRange(t.month, 100) && inRange(t.day, 100)) {
        char buf[16];
        char* p = putDigits(buf, t.year, 4);
        *p++ = '-';
        p = putDigits(p, t.month, 2);
        *p++ = '-';
        p = putDigits(p, t.day, 2);
        return std::string(buf, p) + ".log";
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d.log", t.year, t.month, t.day);
    return buf;
}

std::string DailyLog::formatLine(const LocalTime& t, std::string_view utf8Message)
{
    std::string line;
    appendLine(line, t, {utf8Message});
    return line;
}

namespace
{
// "[hh:mm:ss.mmm] - "
void appendHead(std::string& out, const LocalTime& t)
{
    if (inRange(t.hour, 100) && inRange(t.minute, 100) && inRange(t.second, 100) &&
        inRange(t.millisecond, 1000)) {
        char head[20];
        char* p = head;
        *p++ = '[';
        p = putDigits(p, t.hour, 2);
        *p++ = ':';
        p = putDigits(p, t.minute, 2);
        *p++ = ':';
        p = putDigits(p, t.second, 2);
        *p++ = '.';
        p = putDigits(p, t.millisecond, 3);
        for (const char c : {']', ' ', '-', ' '})
            *p++ = c;
        out.append(head, p);
    } else {
        char head[40];
        std::snprintf(head, sizeof head, "[%.2d:%.2d:%.2d.%.3d] - ", t.hour, t.minute, t.second,
                      t.millisecond);
        out += head;
    }
}

std::string_view utf8Of(std::string_view part)
{
    return part;
}

std::string_view utf8Of(const LogPart& part)
{
    return part.utf8;
}

// A message's Windows-1251 text as it goes into a line.
void appendMessage(std::string& out, std::initializer_list<std::string_view> utf8Parts)
{
    // Only the message is blanked, after its conversion, so the head before messageAt stays as it
    // is.
    const std::size_t messageAt = out.size();
    for (const std::string_view part : utf8Parts)
        appendUtf8As1251(out, part);
    blankControls(out, messageAt);
}
} // namespace

// The converted form is made by the same appendMessage that a line uses, so a line of LogParts
// holds exactly the bytes that WriteLog of the text would.
LogMessage::LogMessage(std::initializer_list<std::string_view> utf8Parts)
{
    for (const std::string_view part : utf8Parts)
        utf8_ += part;
    appendMessage(cp1251_, utf8Parts);
}

void DailyLog::appendLine(std::string& out, const LocalTime& t,
                          std::initializer_list<std::string_view> utf8Parts)
{
    appendHead(out, t);
    appendMessage(out, utf8Parts);
    out += "\r\n";
}

// Parts are copied without conversion or blanking. A LogPart's cp1251 text is either a
// LogMessage's, already blanked, or plain ASCII.
void DailyLog::appendLine(std::string& out, const LocalTime& t,
                          std::initializer_list<LogPart> parts)
{
    appendHead(out, t);
    for (const LogPart& part : parts)
        out += part.cp1251;
    out += "\r\n";
}

const std::string& DailyLog::pathOf(const LocalTime& t)
{
    // The path is rebuilt only when the day differs from the cached one. The returned reference
    // stays valid until the next call, and the lock keeps calls apart.
    if (t.year != dayOfPath_[0] || t.month != dayOfPath_[1] || t.day != dayOfPath_[2]) {
        dayPath_ = folder_ + "/" + fileName(t);
        dayOfPath_[0] = t.year;
        dayOfPath_[1] = t.month;
        dayOfPath_[2] = t.day;
    }
    return dayPath_;
}

void DailyLog::setMirror(Mirror mirror)
{
    std::lock_guard lock(mutex_);
    mirror_ = std::move(mirror);
}

void DailyLog::WriteLog(std::string_view utf8Message)
{
    WriteLog({utf8Message});
}

void DailyLog::mirror(std::string message)
{
    for (char& c : message)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    mirror_(message);
}

template <typename Parts, typename AppendLine>
void DailyLog::writeLine(const Parts& utf8Parts, const AppendLine& append)
{
    try {
        std::lock_guard lock(mutex_);
        if (mirror_) {
            std::string message;
            for (const auto& part : utf8Parts)
                message += utf8Of(part);
            mirror(std::move(message));
        }
        if (folder_.empty())
            return;
        // One time serves both the file's name and the line's head, so a line after midnight goes
        // to the next day's file with that day's time.
        const LocalTime t = clock_ ? clock_() : localTimeNow();
        const std::string& path = pathOf(t);
        if (!deferred_) {
            std::string line;
            append(line, t);
            writeLines(path, t, line);
            return;
        }
        if (path != pendingPath_) {
            flushLocked(); // lines of another file (the day before) go first
            pendingPath_ = path;
        }
        append(pending_, t);
        pendingTime_ = t;
        // Pending lines that reach 64 KiB are written early, so memory stays bounded between calls
        // to flush.
        if (pending_.size() >= kMaxDeferred)
            flushLocked();
    } catch (...) {
        // The line is lost; the caller goes on.
    }
}

void DailyLog::WriteLog(std::initializer_list<std::string_view> utf8Parts)
{
    writeLine(utf8Parts,
              [&](std::string& out, const LocalTime& t) { appendLine(out, t, utf8Parts); });
}

void DailyLog::WriteLog(std::initializer_list<LogPart> parts)
{
    writeLine(parts, [&](std::string& out, const LocalTime& t) { appendLine(out, t, parts); });
}

void DailyLog::writeLines(const std::string& path, const LocalTime& t, std::string_view lines)
{
    const long long second = ((t.hour * 60LL) + t.minute) * 60 + t.second;
    if (fd_ >= 0 && path == openPath_) {
        // Deleted meanwhile (by hand, or with its folder): start a new file. Looked at
        // once a second of the log's clock, which is cheap enough for a busy log.
        struct stat st;
        // A link count of 0 means the open file no longer has a name. A failed fstat is treated
        // the same way.
        if (second != checkedSecond_ && (::fstat(fd_, &st) != 0 || st.st_nlink == 0))
            closeFile();
        checkedSecond_ = second;
    } else {
        closeFile();
    }
    if (fd_ < 0) {
        // lastPath_ outlives closeFile, so reopening the same day's file after a failed write or a
        // deletion does not scan the folder again.
        const bool newDay = path != lastPath_;
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
        // A missing folder gives ENOENT. After mkdir the open is tried once more, and if it fails
        // again the lines are lost.
        if (fd < 0 && errno == ENOENT) {
            ::mkdir(folder_.c_str(), 0700); // one level only
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
        }
        if (fd < 0)
            return;
        lastPath_ = path;
        if (newDay)
            removeOldFiles(t);
        fd_ = fd;
        openPath_ = path;
        checkedSecond_ = second;
    }
    // One write for all the lines: with O_APPEND they land whole even beside other
    // writers. A short write (a full disk) is continued, so that no line is cut short by
    // us; a failed one loses the rest, and the next write opens the file again.
    while (!lines.empty()) {
        const ssize_t n = ::write(fd_, lines.data(), lines.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            closeFile();
            return;
        }
        lines.remove_prefix(static_cast<std::size_t>(n));
    }
}

void DailyLog::removeOldFiles(const LocalTime& today)
{
    if (keepDays_ <= 0 || folder_.empty())
        return;
    // Files whose day is before oldestKept are removed. With keepDays_ 3 and today's day number D,
    // days D - 2, D - 1 and D stay, and a day in the future also stays.
    const long long oldestKept = dayNumber(today.year, today.month, today.day) - keepDays_ + 1;
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir)
        return;
    // unlinkat works relative to the open folder, so only files of the folder that was listed are
    // removed.
    while (const dirent* entry = ::readdir(dir)) {
        const auto day = dayOfLogFile(entry->d_name);
        if (day && *day < oldestKept)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace kmx
