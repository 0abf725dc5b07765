#include "dailylog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codepage.h"

namespace kmx
{

LocalTime localTimeNow()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&secs, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,          tm.tm_hour,
            tm.tm_min,         tm.tm_sec,     static_cast<int>(ms)};
}

DailyLog::DailyLog(std::string folder, LocalClock clock)
    : folder_(std::move(folder)), clock_(std::move(clock))
{
}

DailyLog::~DailyLog()
{
    closeFile();
}

void DailyLog::closeFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    openPath_.clear();
}

void DailyLog::setFolder(std::string folder)
{
    std::lock_guard lock(mutex_);
    folder_ = std::move(folder);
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

namespace
{

// Writes value as exactly `digits` decimal digits; printf costs more than the rest of a line.
char* putDigits(char* out, int value, int digits)
{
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

} // namespace

std::string DailyLog::fileName(const LocalTime& t)
{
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
        line.reserve(static_cast<std::size_t>(p - head) + utf8Message.size() + 2);
        line.append(head, p);
    } else {
        char head[40];
        std::snprintf(head, sizeof head, "[%.2d:%.2d:%.2d.%.3d] - ", t.hour, t.minute, t.second,
                      t.millisecond);
        line = head;
    }
    line += utf8ToCp1251(utf8Message);
    line += "\r\n";
    return line;
}

void DailyLog::WriteLog(std::string_view utf8Message)
{
    try {
        std::lock_guard lock(mutex_);
        if (folder_.empty())
            return;
        const LocalTime t = clock_ ? clock_() : localTimeNow();
        const std::string path = folder_ + "/" + fileName(t);
        const std::string line = formatLine(t, utf8Message);
        const long long second = ((t.hour * 60LL) + t.minute) * 60 + t.second;
        if (fd_ >= 0 && path == openPath_) {
            // Deleted meanwhile (by hand, or with its folder): start a new file. Looked at
            // once a second of the log's clock, which is cheap enough for a busy log.
            struct stat st;
            if (second != checkedSecond_ && (::fstat(fd_, &st) != 0 || st.st_nlink == 0))
                closeFile();
            checkedSecond_ = second;
        } else {
            closeFile();
        }
        if (fd_ < 0) {
            int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0 && errno == ENOENT) {
                ::mkdir(folder_.c_str(), 0755); // one level only
                fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            }
            if (fd < 0)
                return;
            fd_ = fd;
            openPath_ = path;
            checkedSecond_ = second;
        }
        // One write per line: with O_APPEND the line lands whole even beside other writers.
        ssize_t n;
        do {
            n = ::write(fd_, line.data(), line.size());
        } while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(line.size()))
            closeFile(); // the line is lost; the next one opens the file again
    } catch (...) {
        // The line is lost; the caller goes on.
    }
}

} // namespace kmx
