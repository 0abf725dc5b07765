#pragma once
// The messages between the server and a dispatcher, after their 12-byte header. All
// integers are little-endian; texts are Windows-1251 fields ending at their first zero
// (UTF-8 in these structs). Reserved bytes are sent as zero and ignored on receipt.
// encode() gives the whole message; decode() reads one whose size has already been
// checked by the scanner (a shorter input gives nothing).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bytes.h"
#include "dispatcher_header.h"
#include "dispatcher_login.h"

namespace kmx
{

// The header alone: requests without a body (GetMaxConnections, GetActiveConnections,
// GetServerParams) and the status answer (code 4) with its status.
struct DispatcherShortMessage {
    static constexpr std::size_t kSize = DispatcherHeader::kSize;
    DispatcherHeader header;

    Bytes encode() const;
    static std::optional<DispatcherShortMessage> decode(ByteView in);
};

// The header and one unsigned 16-bit word at 12: GetModemCount (request: reserved word;
// answer: the count), GetModemParams request (the index), SetModemParams answer (the
// request's index), GetMaxConnections answer (256).
struct DispatcherWordMessage {
    static constexpr std::size_t kSize = 14;
    DispatcherHeader header;
    std::uint16_t value = 0;

    Bytes encode() const;
    static std::optional<DispatcherWordMessage> decode(ByteView in);
};

// Authenticate request: key at 12, scrambled login at 13, scrambled password at 19.
struct AuthenticateRequest {
    static constexpr std::size_t kSize = 29;
    static constexpr std::size_t kCredentialsOffset = 12;
    DispatcherHeader header{DispatcherSide::Dispatcher, DispatcherCommand::Authenticate};
    DispatcherCredentials credentials;

    Bytes encode(std::uint8_t key) const;
    static std::optional<AuthenticateRequest> decode(ByteView in);
};

// GetModemState request: row at 12, IMEI at 14.
struct ModemStateRequest {
    static constexpr std::size_t kSize = 30;
    DispatcherHeader header{DispatcherSide::Dispatcher, DispatcherCommand::GetModemState};
    std::uint16_t row = 0;
    std::string imei;

    Bytes encode() const;
    static std::optional<ModemStateRequest> decode(ByteView in);
};

// The answer to GetModemParams and the request SetModemParams.
struct ModemParamsRecord {
    static constexpr std::size_t kSize = 152;
    static constexpr std::size_t kTextField = 16;
    DispatcherHeader header;
    std::uint16_t index = 0; // 12
    // 14: 16 reserved bytes (an empty text)
    std::string imei;          // 30
    std::string type;          // 46
    std::string name;          // 62
                               // 78: 4 reserved bytes
    std::string firmware;      // 82
    std::string number1;       // 98
    std::string number2;       // 114
    std::uint16_t serial = 0;  // 130
    std::uint16_t tcpPort = 0; // 132, 0 = none
    std::int16_t comPort = 0;  // 134, N of COMN/COMNS; 0 or less = none
    std::string toModem;       // 136, IMEI to pass data on to; empty = none

    Bytes encode() const;
    static std::optional<ModemParamsRecord> decode(ByteView in);
};

// The answer to GetModemState. With status 255 everything from 14 on is zero.
struct ModemStateRecord {
    static constexpr std::size_t kSize = 36;
    DispatcherHeader header{DispatcherSide::Server, DispatcherCommand::GetModemState};
    std::uint16_t row = 0;           // 12
    std::uint8_t signalQuality = 0;  // 14, CSQ
    std::uint8_t identified = 0;     // 15, 0 or 1
    std::int32_t lastPacketTime = 0; // 16, seconds since 1970-01-01 on the server's local clock
    std::string remoteAddress;       // 20, dotted text, 16 bytes

    Bytes encode() const;
    static std::optional<ModemStateRecord> decode(ByteView in);
};

// The answer to GetServerParams and the request SetServerParams.
struct ServerParamsRecord {
    static constexpr std::size_t kSize = 40;
    static constexpr std::size_t kCredentialsOffset = 22;
    DispatcherHeader header;
    std::uint16_t modemPort = 0;       // 12
    std::uint16_t dispatcherPort = 0;  // 14
    std::uint16_t tcpMin = 0;          // 16, lowest assignable TCP port
    std::uint16_t tcpMax = 0;          // 18, highest assignable TCP port
    std::uint16_t startComPort = 0;    // 20, first COM port number
    DispatcherCredentials credentials; // 22 key, 23 login, 29 password; 39 reserved

    Bytes encode(std::uint8_t key) const;
    static std::optional<ServerParamsRecord> decode(ByteView in);
};

} // namespace kmx
