/*
 * Builds and reads the 12-byte message header. encode zeroes the header, copies the sender's
 * signature with its zero byte, and puts the command and status at their offsets. decode accepts a
 * header only when one of the two signatures starts the input, and takes the command and status
 * bytes unchecked.
 */
#include "dispatcher_header.h"

#include <algorithm>
#include <cstring>

namespace kmx
{
namespace
{
constexpr std::uint8_t kDispSignature[] = {'d', 'i', 's', 'p', 0};
constexpr std::uint8_t kServerSignature[] = {'s', 'e', 'r', 'v', 'e', 'r', 0};

bool startsWith(ByteView in, ByteView prefix)
{
    return in.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), in.begin());
}
} // namespace

ByteView dispatcherSignature(DispatcherSide side)
{
    if (side == DispatcherSide::Server)
        return ByteView(kServerSignature, sizeof kServerSignature);
    return ByteView(kDispSignature, sizeof kDispSignature);
}

void DispatcherHeader::encode(std::span<std::uint8_t> out) const
{
    // A buffer that is too short is left untouched, and no error is reported.
    if (out.size() < kSize)
        return;
    std::memset(out.data(), 0, kSize);
    ByteView sig = dispatcherSignature(from);
    std::memcpy(out.data(), sig.data(), sig.size());
    out[kCommandOffset] = command;
    out[kStatusOffset] = status;
}

std::optional<DispatcherHeader> DispatcherHeader::decode(ByteView in)
{
    if (in.size() < kSize)
        return std::nullopt;
    DispatcherHeader h;
    // Each signature is compared with its zero byte, so "dispx" fails, but the bytes after the
    // zero are not checked.
    if (startsWith(in, dispatcherSignature(DispatcherSide::Dispatcher)))
        h.from = DispatcherSide::Dispatcher;
    else if (startsWith(in, dispatcherSignature(DispatcherSide::Server)))
        h.from = DispatcherSide::Server;
    else
        return std::nullopt;
    h.command = in[kCommandOffset];
    h.status = in[kStatusOffset];
    return h;
}

} // namespace kmx
