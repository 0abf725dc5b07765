#pragma once
// The clock of the configuration image: the configurator's local date and time in
// seconds since 1970-01-01 00:00:00, counted as if the local time were UTC.
#include <cstdint>
#include <functional>

namespace kmx::config
{

using LocalClock = std::function<std::uint32_t()>;

// The machine's local time, to the nearest second.
std::uint32_t systemLocalSeconds();

} // namespace kmx::config
