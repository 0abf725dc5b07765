/*
 * Truncates the machine's local seconds to the image's 32-bit clock.
 */
#include "configurator/config/localclock.h"

#include "common/localclock.h"

namespace kmx::config
{

std::uint32_t systemLocalSeconds()
{
    return static_cast<std::uint32_t>(localSecondsNow());
}

} // namespace kmx::config
