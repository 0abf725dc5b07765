#include "modempacketreader.h"

#include <algorithm>

namespace kmx
{

ModemPacketReader::Step ModemPacketReader::step(ByteView& data, Packet& out)
{
    using namespace ModemPacket;
    auto take = [&](std::size_t upTo) {
        const std::size_t n = std::min(upTo - used_, data.size());
        std::copy_n(data.begin(), n, buf_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ += n;
        data = data.subspan(n);
    };
    if (used_ < kHeaderSize) {
        take(kHeaderSize);
        if (used_ < kHeaderSize)
            return Step::NeedMore;
    }
    const std::size_t len = getLe16(&buf_[1]);
    if (len > kMaxPayload) {
        used_ = 0;
        data = {};
        return Step::Bad;
    }
    const std::size_t total = kOverhead + len;
    take(total);
    if (used_ < total)
        return Step::NeedMore;
    used_ = 0;
    const ByteView packet(buf_.data(), total);
    // A wrong check byte drops this packet only: its length said where the next begins.
    if (xorOf(packet.first(total - 1)) != packet[total - 1])
        return Step::Bad;
    out.type = packet[0];
    out.payload = packet.subspan(kHeaderSize, len);
    out.raw = packet;
    return Step::Packet;
}

} // namespace kmx
