#pragma once
// One direction of a serial line of N bit/s: 10 bits per byte (start, 8 data, stop), one byte
// after the other. Bytes handed to the line come out of it when the line has carried them.
// Time is given by the caller in microseconds, so the pacing is driven by timers (and by
// tests) rather than by sleeping.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "common/bytes.h"

namespace kmx::sim
{

class LinePacer
{
public:
    // 0: no pacing, bytes come out as soon as they go in.
    explicit LinePacer(unsigned bitsPerSecond = 0) : baud_(bitsPerSecond) {}

    void put(ByteView bytes, std::uint64_t nowUs);
    // What the line has carried by `nowUs` and was not taken yet.
    Bytes take(std::uint64_t nowUs);
    // When the line will have carried `count` more of the waiting bytes (at most waiting()).
    std::uint64_t when(std::size_t count) const;
    std::size_t waiting() const { return bytes_.size(); }
    void clear();

    // The line time of `count` bytes in microseconds.
    std::uint64_t micros(std::uint64_t count) const;

private:
    unsigned baud_;
    std::deque<std::uint8_t> bytes_;
    std::uint64_t startUs_ = 0; // the line began carrying the bytes counted from here
    std::uint64_t carried_ = 0; // bytes taken since startUs_
};

} // namespace kmx::sim
