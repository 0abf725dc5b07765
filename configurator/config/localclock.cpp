#include "configurator/config/localclock.h"

#include <chrono>
#include <ctime>

namespace kmx::config
{

std::uint32_t systemLocalSeconds()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // Round to the nearest second, then shift by the zone's offset (seconds east of UTC).
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const std::int64_t rounded = (ms + 500) / 1000;
    return static_cast<std::uint32_t>(rounded + local.tm_gmtoff);
}

} // namespace kmx::config
