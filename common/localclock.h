#pragma once
// The machine's local wall-clock time in seconds since 1970-01-01 00:00:00, counted as if
// the local time were UTC (no zone conversion), rounded to the nearest second: the time
// stamps that the modem table reports and that the configuration image carries.
#include <cstdint>
#include <ctime>

namespace kmx
{

std::int64_t localSecondsNow();

// localtime_r of a second, kept for the last second asked (per thread): the zone is read
// once a second, not for every packet and log line. A zone change takes effect at the
// next second.
std::tm localTimeOf(std::time_t seconds);

} // namespace kmx
