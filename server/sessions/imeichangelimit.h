#pragma once
// How often one modem connection may identify itself with another IMEI. A genuine modem
// keeps its IMEI; a connection that changes it again and again would only grow the
// settings file by a section each time. The first identification and any with the IMEI
// already held always pass; a change passes while fewer than kChanges changes passed in
// the last kWindowSeconds.
#include <cstdint>
#include <deque>
#include <string>

namespace kmx
{

class ImeiChangeLimit
{
public:
    static constexpr int kChanges = 3;
    static constexpr std::int64_t kWindowSeconds = 60;

    // `now` is a monotonic clock in seconds. True when the identification may go on; the
    // IMEI is then the one the connection holds.
    bool allow(const std::string& imei, std::int64_t now);

private:
    bool identified_ = false;
    std::string imei_;
    std::deque<std::int64_t> changes_; // times of the changes within the window
};

} // namespace kmx
