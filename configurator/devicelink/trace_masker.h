#pragma once
// The hexadecimal trace of device traffic with its secrets hidden: every byte of the password
// in a password request (command 0x25) and of the access and SMS passwords and SIM PINs in
// a main configuration block, written (request 0x21) or read (answer 0x20), shows as "**"
// instead of its two digits. Every other byte shows as it is, so a line keeps its length.
//
// Pure and bounded: bytes in, text out. Reads may cut a frame anywhere, so the masker follows
// the stream: it keeps the last bytes of a frame head and the positions still to hide. Every
// marker is taken as a possible frame start, whatever stands before or around it, so neither
// garbage nor a stray marker with any length keeps a later secret from being hidden. The
// check sum is not awaited: a frame head that calls for hiding is enough.
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace kmx::frame
{

class TraceMasker
{
public:
    // The bytes of one read (or one sent frame), following those fed before.
    std::string hex(ByteView bytes);
    // Forgets the stream (a new connection starts clean).
    void clear();

    // The frame head up to the byte that decides: marker, length, direction, command and
    // two payload bytes (the status and block number of a read answer).
    static constexpr std::size_t kHeadSize = 10;
    // Hidden bytes lie at most this far behind the byte that decided to hide them.
    static constexpr std::size_t kReach = 1024;

private:
    void hideFrom(std::uint64_t first, std::size_t width, std::uint64_t payloadEnd);
    void look();

    std::array<std::uint8_t, kHeadSize> head_{}; // the last bytes, oldest first
    std::size_t held_ = 0;                       // how many of them are real
    std::bitset<kReach> hidden_; // stream position modulo kReach: to be shown as "**"
    std::uint64_t position_ = 0; // of the next byte in the stream
};

// One whole frame as it is sent.
std::string maskedHex(ByteView frame);

} // namespace kmx::frame
