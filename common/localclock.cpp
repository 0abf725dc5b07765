#include "localclock.h"

#include <ctime>

namespace kmx
{

std::tm localTimeOf(std::time_t seconds)
{
    thread_local std::time_t cachedSecond = -1;
    thread_local std::tm cached{};
    if (seconds != cachedSecond || cachedSecond == -1) {
        std::tm tm{};
        ::localtime_r(&seconds, &tm);
        cached = tm;
        cachedSecond = seconds;
    }
    return cached;
}

std::int64_t localSecondsNow()
{
    // A busy server calls this for every packet: localtime_r only once a second.
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const std::tm tm = localTimeOf(ts.tv_sec);
    return std::int64_t(ts.tv_sec) + tm.tm_gmtoff + (ts.tv_nsec >= 500000000 ? 1 : 0);
}

} // namespace kmx
