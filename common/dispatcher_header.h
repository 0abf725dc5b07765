#pragma once
// The 12-byte header that starts every message between the server and a dispatcher:
// bytes 0..9 a signature ("disp"+0 on requests, "server"+0 on answers, the rest zero),
// byte 10 the command code, byte 11 the status (0 in requests).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bytes.h"

namespace kmx
{

// Who sent a message, told by its signature.
enum class DispatcherSide : std::uint8_t {
    Dispatcher, // "disp" + zero: requests
    Server,     // "server" + zero: answers
};

// Command codes. 3 and 7 are unused; 4 only travels in answers.
enum class DispatcherCommand : std::uint8_t {
    Authenticate = 0,
    GetModemCount = 1,
    GetModemParams = 2,
    Status = 4,
    GetMaxConnections = 5,
    GetActiveConnections = 6,
    GetModemState = 8,
    SetModemParams = 9,
    GetServerParams = 10,
    SetServerParams = 11,
};

// Status byte of the status answer (code 4).
enum class DispatcherStatus : std::uint8_t {
    NotLoggedIn = 0,
    LoginAccepted = 1,
    WrongLogin = 2,
    WrongPassword = 3,
    // Sent before a new connection is closed because another dispatcher is logged in.
    SessionBusy = 4,
};

// Status of the SetServerParams answer: 1 written (the server restarts), 0 the settings
// file could not be written, kSetServerRefused the values were refused (an empty
// dispatcher password).
inline constexpr std::uint8_t kSetServerRefused = 2;
// Status of an answer whose index or IMEI names nothing.
inline constexpr std::uint8_t kDispatcherNotFound = 255;
// Size of the server's modem table, the answer to GetMaxConnections.
inline constexpr std::uint16_t kDispatcherMaxConnections = 256;

struct DispatcherHeader {
    static constexpr std::size_t kSize = 12;
    static constexpr std::size_t kSignatureSize = 10;
    static constexpr std::size_t kCommandOffset = 10;
    static constexpr std::size_t kStatusOffset = 11;

    DispatcherSide from = DispatcherSide::Dispatcher;
    std::uint8_t command = 0;
    std::uint8_t status = 0;

    DispatcherHeader() = default;
    DispatcherHeader(DispatcherSide side, DispatcherCommand code, std::uint8_t st = 0)
        : from(side), command(static_cast<std::uint8_t>(code)), status(st)
    {
    }

    // Writes the 12 bytes at the start of `out` (which must hold at least 12).
    void encode(std::span<std::uint8_t> out) const;
    // Reads a header at the start of `in`: nothing when fewer than 12 bytes are there or
    // neither signature with its zero byte starts them. Bytes after the zero are ignored.
    static std::optional<DispatcherHeader> decode(ByteView in);
};

// The signature with its zero byte ("disp\0" is 5 bytes, "server\0" is 7).
ByteView dispatcherSignature(DispatcherSide side);

} // namespace kmx
