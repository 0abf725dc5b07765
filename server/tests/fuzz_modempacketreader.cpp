// Random bytes on a modem connection, cut into reads at the positions the input chooses.
#include <cstddef>
#include <cstdint>

#include "server/packet/identifyrecord.h"
#include "server/packet/modempacket.h"
#include "server/packet/modempacketreader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kmx::ModemPacketReader reader;
    std::size_t pos = 0;
    while (pos < size) {
        // The first byte of each chunk sets the chunk's length.
        const std::size_t len = std::min<std::size_t>(1 + data[pos] * 5, size - pos - 1 + 1);
        const kmx::ByteView chunk(data + pos, std::min(len, size - pos));
        pos += chunk.size();
        reader.feed(chunk, [](const kmx::ModemPacketReader::Packet& p) {
            if (!kmx::ModemPacket::isValid(p.raw) ||
                p.payload.size() > kmx::ModemPacket::kMaxPayload)
                __builtin_trap();
            if (p.type == kmx::PacketIdentify)
                (void)kmx::IdentifyRecord::decode(p.payload).firmwareText();
        });
        if (reader.buffered() > kmx::ModemPacket::kMaxPacket)
            __builtin_trap();
    }
    return 0;
}
