#pragma once
// Cuts a modem connection's byte stream into packets. A read may hold several packets
// and a packet may be cut across reads: every complete packet is handed on in order,
// and a cut one waits for the rest. A wrong check byte drops that packet; a length above
// 1020 drops what is buffered and the rest of that read, and the next read starts anew.
// At most one packet (1024 bytes) is ever buffered.
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "modempacket.h"

namespace kmx
{

class ModemPacketReader
{
public:
    struct Packet {
        std::uint8_t type;
        ByteView payload;
        ByteView raw; // the whole packet, header and check byte included
    };

    // Calls onPacket(const Packet&) for each complete valid packet of data, in order.
    // The views are valid only during the call. Returns the number of packets.
    template <typename F> std::size_t feed(ByteView data, F&& onPacket)
    {
        std::size_t count = 0;
        while (!data.empty()) {
            Packet p;
            Step s = step(data, p);
            if (s == Step::NeedMore)
                break;
            if (s == Step::Bad) {
                ++dropped_;
                continue;
            }
            ++count;
            onPacket(p);
        }
        return count;
    }

    std::size_t buffered() const { return used_; }
    // Packets dropped for a bad length or check byte.
    std::size_t droppedPackets() const { return dropped_; }
    void clear() { used_ = 0; }

private:
    enum class Step { Packet, NeedMore, Bad };
    // Consumes bytes from the front of data.
    Step step(ByteView& data, Packet& out);

    std::array<std::uint8_t, ModemPacket::kMaxPacket> buf_{};
    std::size_t used_ = 0;
    std::size_t dropped_ = 0;
};

} // namespace kmx
