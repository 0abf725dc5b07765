#pragma once
// The machine's local wall-clock time in seconds since 1970-01-01 00:00:00, counted as if
// the local time were UTC (no zone conversion), rounded to the nearest second: the time
// stamps that the modem table reports and that the configuration image carries.
#include <cstdint>

namespace kmx
{

std::int64_t localSecondsNow();

} // namespace kmx
