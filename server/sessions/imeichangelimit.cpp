/*
 * Counts IMEI changes in a sliding window; the first identification and repeats of the held IMEI
 * pass without counting.
 */
#include "imeichangelimit.h"

namespace kmx
{

bool ImeiChangeLimit::allow(const std::string& imei, std::int64_t now)
{
    if (!identified_ || imei == imei_) {
        identified_ = true;
        imei_ = imei;
        return true;
    }
    // With now = 100, a change made at 40 leaves the window and one made at 41 stays.
    while (!changes_.empty() && now - changes_.front() >= kWindowSeconds)
        changes_.pop_front();
    if (static_cast<int>(changes_.size()) >= kChanges)
        return false;
    changes_.push_back(now);
    imei_ = imei;
    return true;
}

} // namespace kmx
