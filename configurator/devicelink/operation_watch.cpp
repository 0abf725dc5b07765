/*
 * Counts 200 ms ticks: start sets the limit by mode and arms the count at 1, and tick returns true
 * once, on the tick after the limit is reached (tick 15 for the fixed limit).
 */
#include "operation_watch.h"

namespace kmx
{

void OperationWatch::start(unsigned value, unsigned total)
{
    if (total == 0) {
        parts_ = 50;
        // The cap of 1000000 keeps the cast to int in range.
        limit_ = static_cast<int>(value > 1000000u ? 1000000u : value);
    } else {
        parts_ = 20;
        limit_ = 15;
    }
    tick_ = 1;
}

bool OperationWatch::tick()
{
    if (tick_ == 0)
        return false;
    if (++tick_ <= limit_)
        return false;
    tick_ = 0;
    return true;
}

} // namespace kmx
