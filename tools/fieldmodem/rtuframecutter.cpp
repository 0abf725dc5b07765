/*
 * Holds the out-of-line parts of RtuFrameCutter: the packet-ending pause from the line speed, and
 * the hand-over of the partial packet.
 */
#include "rtuframecutter.h"

#include <utility>

namespace kmx
{

std::chrono::microseconds RtuFrameCutter::gapFor(int baud)
{
    if (baud <= 0)
        return std::chrono::microseconds(0);
    // 3.5 characters = 7 * 11 / 2 bits.
    const long long bitsTimesTwo = 7LL * kBitsPerCharacter;
    const long long denominator = 2LL * baud;
    // Rounded up: at 9600 bit/s, 77,000,000 / 19,200 gives 4011 µs.
    return std::chrono::microseconds((bitsTimesTwo * 1000000LL + denominator - 1) / denominator);
}

Bytes RtuFrameCutter::takePending()
{
    Bytes out;
    out.swap(pending_);
    return out;
}

} // namespace kmx
