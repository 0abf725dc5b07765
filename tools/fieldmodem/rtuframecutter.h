#pragma once
// Cuts the byte stream read from a serial device into data packets as a modem's serial
// side does: a packet ends at a pause of 3.5 character times (11 bits each: start, 8 data,
// parity or a second stop bit, stop), as Modbus RTU counts frames, or when it holds 1020
// bytes, the most one data packet carries. The cutter only collects; the caller measures
// the pause and calls takePending() when it has passed.
#include <chrono>
#include <cstddef>

#include "common/bytes.h"

namespace kmx
{

class RtuFrameCutter
{
public:
    static constexpr std::size_t kMaxPacket = 1020;
    static constexpr int kBitsPerCharacter = 11;

    // The pause that ends a packet at the given line speed (bits per second), rounded up.
    static std::chrono::microseconds gapFor(int baud);

    // Adds bytes read from the device; every packet that reaches 1020 bytes goes to
    // onPacket(ByteView) at once, in order. The view is valid only during the call.
    template <typename F> void feed(ByteView data, F&& onPacket)
    {
        while (!data.empty()) {
            const std::size_t room = kMaxPacket - pending_.size();
            const std::size_t n = data.size() < room ? data.size() : room;
            pending_.insert(pending_.end(), data.begin(), data.begin() + n);
            data = data.subspan(n);
            if (pending_.size() == kMaxPacket) {
                onPacket(ByteView(pending_.data(), pending_.size()));
                pending_.clear();
            }
        }
    }

    bool hasPending() const { return !pending_.empty(); }
    // The bytes since the last cut (the pause has passed); empty when there are none.
    Bytes takePending();
    void clear() { pending_.clear(); }

private:
    Bytes pending_;
};

} // namespace kmx
