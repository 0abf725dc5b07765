/*
 * Cuts a modem byte stream into packets. feed calls completeBuffered when a cut packet waits in
 * buf_, then calls next repeatedly on what is left. used_ is the shared state: when it is nonzero,
 * buf_ holds the start of a cut packet. A packet found whole in the read points into the caller's
 * data; a packet completed from buf_ points into buf_ through fromBuffer.
 */
#include "modempacketreader.h"

#include <algorithm>

namespace kmx
{

using namespace ModemPacket;

bool ModemPacketReader::startsWithValidPacket(ByteView data)
{
    if (data.size() < kOverhead)
        return false;
    const std::size_t len = getLe16(data.data() + 1);
    // The length is bounded before the check byte's index is used, so a garbage length cannot
    // reach past the data.
    return len <= kMaxPayload && data.size() >= kOverhead + len &&
           xorOf(data.first(kHeaderSize + len)) == data[kHeaderSize + len];
}

ModemPacketReader::Packet ModemPacketReader::fromBuffer(std::size_t total)
{
    const ByteView packet(buf_.data(), total);
    return Packet{packet[0], packet.subspan(kHeaderSize, total - kOverhead), packet};
}

ModemPacketReader::Step ModemPacketReader::completeBuffered(ByteView& data, Packet& out)
{
    const ByteView read = data;
    ByteView rest = data;
    auto take = [&](std::size_t upTo) {
        // take copies only up to upTo, so bytes of the following packet stay in rest. With 2 bytes
        // buffered and a 10-byte read: take(3) copies 1, a length of 5 gives a total of 9, take(9)
        // copies 6, and 3 bytes remain.
        const std::size_t n = std::min(upTo - used_, rest.size());
        std::copy_n(rest.begin(), n, buf_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ += n;
        rest = rest.subspan(n);
    };
    auto giveUp = [&] {
        ++dropped_;
        used_ = 0;
        // The read is restored whole so that feed parses it again from its first byte.
        data = read;
        return Step::Bad;
    };
    if (used_ < kHeaderSize)
        take(kHeaderSize);
    if (used_ >= kHeaderSize) {
        const std::size_t len = getLe16(&buf_[1]);
        if (len > kMaxPayload)
            return giveUp();
        const std::size_t total = kOverhead + len;
        take(total);
        if (used_ == total) {
            // used_ is cleared before the check, so a good packet and a bad one both leave the
            // buffer empty.
            used_ = 0;
            if (xorOf(ByteView(buf_.data(), total - 1)) != buf_[total - 1])
                return giveUp();
            out = fromBuffer(total);
            data = rest;
            return Step::Packet;
        }
    }
    // Still cut. A read that begins with a whole packet of its own is no continuation.
    if (startsWithValidPacket(read))
        return giveUp();
    // Reaching here means take consumed the whole read, so rest is empty.
    data = rest;
    return Step::NeedMore;
}

ModemPacketReader::Step ModemPacketReader::next(ByteView& data, Packet& out)
{
    if (data.empty())
        return Step::NeedMore;
    // With fewer than 3 bytes the length is unknown. A total of kOverhead is always larger than
    // such data, so the bytes are buffered.
    std::size_t total = kOverhead;
    if (data.size() >= kHeaderSize) {
        const std::size_t len = getLe16(data.data() + 1);
        if (len > kMaxPayload) {
            ++dropped_;
            // The rest of the read is dropped and feed stops; the next read starts fresh.
            data = {};
            return Step::Bad;
        }
        total = kOverhead + len;
    }
    if (data.size() < total) {
        // total is at most kMaxPacket, so the smaller data always fits buf_.
        std::copy(data.begin(), data.end(), buf_.begin());
        used_ = data.size();
        data = {};
        return Step::NeedMore;
    }
    const ByteView packet = data.first(total);
    if (xorOf(packet.first(total - 1)) != packet[total - 1]) {
        ++dropped_;
        data = {};
        return Step::Bad;
    }
    out = Packet{packet[0], packet.subspan(kHeaderSize, total - kOverhead), packet};
    data = data.subspan(total);
    return Step::Packet;
}

} // namespace kmx
