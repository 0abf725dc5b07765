/*
 * Builds and checks fixed-size benchmark records, and reads per-process figures from /proc.
 * makeRecord stamps a record with its endpoint, sequence and send time. Direction::received cuts
 * the arriving byte stream back into records, verifies them and gathers counts and latencies, and
 * latencyUs ranks those latencies afterwards.
 */
#include "traffic.h"

#include <QFile>
#include <algorithm>
#include <time.h>
#include <unistd.h>

#include "common/bytes.h"

namespace kmx::bench
{

std::uint64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
}

QByteArray makeRecord(int size, std::uint16_t index, std::uint32_t seq, std::uint64_t sentNs)
{
    QByteArray r(size, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(r.data());
    putLe16(p, index);
    putLe32(p + 2, seq);
    // The 64-bit time is stored as two little-endian halves, at bytes 6 and 10.
    putLe32(p + 6, std::uint32_t(sentNs));
    putLe32(p + 10, std::uint32_t(sentNs >> 32));
    // Padding byte i is the low byte of seq + i (seq 5 puts 19 at byte 14), so a receiver can
    // check it without a copy of the record.
    for (int i = 14; i < size; ++i)
        p[i] = std::uint8_t(seq + std::uint32_t(i));
    return r;
}

void Direction::received(int endpoint, const QByteArray& bytes)
{
    const std::uint64_t now = nowNs();
    QByteArray& buf = buffers_[std::size_t(endpoint)];
    buf += bytes;
    qsizetype pos = 0;
    // Only whole records are taken here; a cut tail stays in the buffer for the next call.
    while (buf.size() - pos >= recordSize_) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(buf.constData() + pos);
        pos += recordSize_;
        const std::uint16_t index = getLe16(p);
        const std::uint32_t seq = getLe32(p + 2);
        const std::uint64_t sent = getLe32(p + 6) | (std::uint64_t(getLe32(p + 10)) << 32);
        bool intact = index == endpoint;
        for (int i = 14; i < recordSize_ && intact; ++i)
            intact = p[i] == std::uint8_t(seq + std::uint32_t(i));
        if (!intact) {
            ++corrupt_;
            continue;
        }
        // An equal or smaller sequence, a duplicate included, counts as reordered, and lastSeq is
        // still moved to it.
        if (seq <= lastSeq_[std::size_t(endpoint)])
            ++reordered_;
        lastSeq_[std::size_t(endpoint)] = seq;
        if (sent >= from_ && sent < to_) {
            ++delivered_;
            // This difference is meaningful only if sent came from the same clock as nowNs.
            latenciesUs_.push_back(double(now - sent) / 1000.0);
        }
    }
    buf.remove(0, pos);
}

double Direction::latencyUs(double p)
{
    if (latenciesUs_.empty())
        return 0;
    // The rank is k = floor(p% of n), capped at n - 1: with 1000 samples, p 99 gives 990 and p 100
    // gives 999. nth_element reorders the samples, which is why the method is not const.
    const std::size_t k =
        std::min(latenciesUs_.size() - 1, std::size_t(p / 100.0 * double(latenciesUs_.size())));
    std::nth_element(latenciesUs_.begin(), latenciesUs_.begin() + long(k), latenciesUs_.end());
    return latenciesUs_[k];
}

double processCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray s = f.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

long processPeakKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

} // namespace kmx::bench
