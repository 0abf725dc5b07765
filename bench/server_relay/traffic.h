#pragma once
// Timestamped records of fixed size in both directions, and what the receivers saw.
#include <QByteArray>
#include <cstdint>
#include <vector>

namespace kmx::bench
{

std::uint64_t nowNs();

// A record: endpoint index (u16), sequence (u32), send time in ns (u64), padding.
QByteArray makeRecord(int size, std::uint16_t index, std::uint32_t seq, std::uint64_t sentNs);

class Direction
{
public:
    Direction(int endpoints, int recordSize)
        : recordSize_(recordSize), lastSeq_(std::size_t(endpoints), 0),
          buffers_(std::size_t(endpoints))
    {
    }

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
    void received(int endpoint, const QByteArray& bytes);

    std::uint64_t sent() const { return sent_; }
    std::uint64_t delivered() const { return delivered_; }
    std::uint64_t reordered() const { return reordered_; }
    std::uint64_t corrupt() const { return corrupt_; }
    // Latency percentile in microseconds (p from 0 to 100).
    double latencyUs(double p);

private:
    int recordSize_;
    std::vector<std::uint32_t> lastSeq_;
    std::vector<QByteArray> buffers_;
    std::vector<double> latenciesUs_;
    std::uint64_t from_ = 0, to_ = 0, sent_ = 0, delivered_ = 0, reordered_ = 0, corrupt_ = 0;
};

// utime + stime of a process in seconds, and its peak resident memory in KiB.
double processCpuSeconds(qint64 pid);
long processPeakKiB(qint64 pid);

} // namespace kmx::bench
