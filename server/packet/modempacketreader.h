#pragma once
// Cuts a modem connection's byte stream into packets. A read may hold several packets
// and a packet may be cut across reads: every complete packet is handed on in order,
// and a cut one waits for the rest. Each read is also a packet boundary on its own, as
// the modem writes whole packets: when a packet begun in earlier reads fails its check
// (or has an impossible length), what was buffered is dropped and the current read is
// parsed again from its first byte; a cut packet is also given up when the next read
// starts with a complete valid packet of its own. A packet that fails inside the current
// read drops the rest of that read, and the next read starts anew. So stray bytes cost
// at most the read they came in and the one after. At most one packet (1024 bytes) is
// ever buffered.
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
        Packet p;
        if (used_ > 0) {
            switch (completeBuffered(data, p)) {
            case Step::Packet:
                ++count;
                onPacket(p);
                break;
            case Step::NeedMore:
                return count;
            case Step::Bad:
                break; // data is the whole read again
            }
        }
        for (;;) {
            const Step s = next(data, p);
            if (s != Step::Packet)
                return count;
            ++count;
            onPacket(p);
        }
    }

    std::size_t buffered() const { return used_; }
    // Packets (and cut packets given up) dropped for a bad length or check byte.
    std::size_t droppedPackets() const { return dropped_; }
    void clear() { used_ = 0; }

private:
    enum class Step { Packet, NeedMore, Bad };
    // Goes on with the packet begun in earlier reads. Packet: data is what follows it.
    // Bad: the buffer is dropped and data is left whole, to be parsed from its start.
    Step completeBuffered(ByteView& data, Packet& out);
    // The next packet from the front of data, consumed. A cut packet at the end goes
    // into the buffer; a bad one drops the rest of data.
    Step next(ByteView& data, Packet& out);
    static bool startsWithValidPacket(ByteView data);
    Packet fromBuffer(std::size_t total);

    std::array<std::uint8_t, ModemPacket::kMaxPacket> buf_{};
    std::size_t used_ = 0;
    std::size_t dropped_ = 0;
};

} // namespace kmx
