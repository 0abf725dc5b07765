#include "localclock.h"

#include <ctime>

namespace kmx
{

std::int64_t localSecondsNow()
{
    // localtime_r reads the zone once per call; a busy server calls this for every packet.
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    ::localtime_r(&ts.tv_sec, &tm);
    return std::int64_t(ts.tv_sec) + tm.tm_gmtoff + (ts.tv_nsec >= 500000000 ? 1 : 0);
}

} // namespace kmx
