#include "traffic.h"

#include <algorithm>
#include <time.h>

#include "common/bytes.h"

namespace kmx::bench
{

namespace
{
std::uint64_t clockNs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
}
} // namespace

std::uint64_t realNs()
{
    return clockNs(CLOCK_REALTIME);
}

std::uint64_t monoNs()
{
    return clockNs(CLOCK_MONOTONIC);
}

void makeRecord(std::uint8_t* p, int size, std::uint16_t index, std::uint32_t seq,
                std::uint64_t sentNs)
{
    putLe16(p, index);
    putLe32(p + 2, seq);
    putLe32(p + 6, std::uint32_t(sentNs));
    putLe32(p + 10, std::uint32_t(sentNs >> 32));
    for (int i = 14; i < size; ++i)
        p[i] = std::uint8_t(seq + std::uint32_t(i));
}

double Samples::percentile(double p)
{
    if (us_.empty())
        return 0;
    const std::size_t k = std::min(us_.size() - 1, std::size_t(p / 100.0 * double(us_.size())));
    std::nth_element(us_.begin(), us_.begin() + long(k), us_.end());
    return us_[k];
}

Direction::Direction(int endpoints, int recordSize)
    : recordSize_(recordSize), lastSeq_(std::size_t(endpoints), 0), buffers_(std::size_t(endpoints))
{
}

void Direction::received(int endpoint, const std::uint8_t* data, std::size_t size,
                         std::uint64_t kernelNs, std::uint64_t appNs)
{
    auto& buf = buffers_[std::size_t(endpoint)];
    buf.insert(buf.end(), data, data + size);
    std::size_t pos = 0;
    const auto rs = std::size_t(recordSize_);
    while (buf.size() - pos >= rs) {
        const std::uint8_t* p = buf.data() + pos;
        pos += rs;
        const std::uint16_t index = getLe16(p);
        const std::uint32_t seq = getLe32(p + 2);
        const std::uint64_t sent = getLe32(p + 6) | (std::uint64_t(getLe32(p + 10)) << 32);
        bool intact = index == endpoint;
        for (std::size_t i = 14; i < rs && intact; ++i)
            intact = p[i] == std::uint8_t(seq + std::uint32_t(i));
        if (!intact) {
            ++corrupt_;
            continue;
        }
        // A record not newer than the newest one seen is late or repeated: reordered.
        // A gap is counted as missing when the newer record arrives.
        std::uint32_t& last = lastSeq_[std::size_t(endpoint)];
        if (seq <= last) {
            ++reordered_;
        } else {
            missing_ += seq - last - 1;
            last = seq;
        }
        if (sent < from_ || sent >= to_)
            continue;
        ++delivered_;
        endToEnd_.add(double(appNs - sent) / 1000.0);
        // The stamp belongs to the newest bytes of the read, so an older record in the
        // same read is counted with the later time: never better than it was.
        if (kernelNs >= sent && kernelNs <= appNs)
            path_.add(double(kernelNs - sent) / 1000.0);
        else
            ++unstamped_;
    }
    buf.erase(buf.begin(), buf.begin() + long(pos));
}

} // namespace kmx::bench
