#pragma once
// Timestamped records of fixed size in both directions, and what the receivers saw.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kmx::bench
{

// Wall-clock time in ns: the clock the kernel stamps received data with (SO_TIMESTAMPNS).
std::uint64_t realNs();
// Monotonic time in ns, for the schedule.
std::uint64_t monoNs();

// A record: endpoint index (u16), sequence (u32), send time in ns (u64), then a pattern.
void makeRecord(std::uint8_t* out, int size, std::uint16_t index, std::uint32_t seq,
                std::uint64_t sentNs);

// Latencies in microseconds and their percentiles.
class Samples
{
public:
    void add(double us) { us_.push_back(us); }
    void add(const Samples& other) { us_.insert(us_.end(), other.us_.begin(), other.us_.end()); }
    std::size_t size() const { return us_.size(); }
    // p from 0 to 100; 0 when empty.
    double percentile(double p);

private:
    std::vector<double> us_;
};

class Direction
{
public:
    Direction(int endpoints, int recordSize);

    void setWindow(std::uint64_t from, std::uint64_t to)
    {
        from_ = from;
        to_ = to;
    }
    void countSent(std::uint64_t sentNs)
    {
        if (sentNs >= from_ && sentNs < to_)
            ++sent_;
    }
    // Bytes that arrived at endpoint i (a stream: records may be merged or cut).
    // kernelNs: when the kernel queued the newest of them on the socket (0 if unknown);
    // appNs: when the receiving program read them.
    void received(int endpoint, const std::uint8_t* data, std::size_t size, std::uint64_t kernelNs,
                  std::uint64_t appNs);

    std::uint64_t sent() const { return sent_; }
    std::uint64_t delivered() const { return delivered_; }
    std::uint64_t reordered() const { return reordered_; }
    // Records skipped over: the sum of the gaps between sequence numbers as they arrived
    // (a record that comes later still is counted here and as reordered).
    std::uint64_t missing() const { return missing_; }
    // The newest sequence number that arrived at endpoint i (0: none yet).
    std::uint32_t lastSeq(int endpoint) const { return lastSeq_[std::size_t(endpoint)]; }
    // Endpoint i's stream starts anew (a new connection): a record cut by the old one is
    // dropped. Sequence numbers go on.
    void restart(int endpoint) { buffers_[std::size_t(endpoint)].clear(); }
    std::uint64_t corrupt() const { return corrupt_; }
    // Records without a usable kernel stamp (missing, or earlier than the send).
    std::uint64_t unstamped() const { return unstamped_; }
    // Send to the kernel's arrival stamp on the receiving socket: the path's own latency.
    Samples& path() { return path_; }
    // Send to the receiving program's read: also counts the receiver's own scheduling.
    Samples& endToEnd() { return endToEnd_; }

private:
    int recordSize_;
    std::vector<std::uint32_t> lastSeq_;
    std::vector<std::vector<std::uint8_t>> buffers_;
    Samples path_, endToEnd_;
    std::uint64_t from_ = 0, to_ = 0, sent_ = 0, delivered_ = 0, reordered_ = 0, missing_ = 0,
                  corrupt_ = 0, unstamped_ = 0;
};

} // namespace kmx::bench
