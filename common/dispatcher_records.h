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

// The header and one unsigned 16-bit word: GetModemCount (request: reserved word;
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

// GetModemState request: the row and the IMEI.
struct ModemStateRequest {
    static constexpr std::size_t kSize = 30;
    DispatcherHeader header{DispatcherSide::Dispatcher, DispatcherCommand::GetModemState};
    std::uint16_t row = 0;
    std::string imei;

    Bytes encode() const;
    static std::optional<ModemStateRequest> decode(ByteView in);
};

// The answer to GetModemParams and the request SetModemParams. Where each field lies is
// the table of dispatcher_records.cpp.
struct ModemParamsRecord {
    static constexpr std::size_t kSize = 152;
    static constexpr std::size_t kTextField = 16;
    DispatcherHeader header;
    std::uint16_t index = 0;
    std::string imei;
    std::string type;
    std::string name;
    std::string firmware;
    std::string number1;
    std::string number2;
    std::uint16_t serial = 0;
    std::uint16_t tcpPort = 0; // 0 = none
    std::int16_t comPort = 0;  // N of COMN/COMNS; 0 or less = none
    std::string toModem;       // IMEI to pass data on to; empty = none

    Bytes encode() const;
    static std::optional<ModemParamsRecord> decode(ByteView in);
};

// The answer to GetModemState. With status 255 everything from 14 on is zero.
struct ModemStateRecord {
    static constexpr std::size_t kSize = 36;
    DispatcherHeader header{DispatcherSide::Server, DispatcherCommand::GetModemState};
    std::uint16_t row = 0;
    std::uint8_t signalQuality = 0;  // CSQ
    std::uint8_t identified = 0;     // 0 or 1
    std::int32_t lastPacketTime = 0; // seconds since 1970-01-01 on the server's local clock
    std::string remoteAddress;       // dotted text

    Bytes encode() const;
    static std::optional<ModemStateRecord> decode(ByteView in);
};

// The answer to GetServerParams and the request SetServerParams.
struct ServerParamsRecord {
    static constexpr std::size_t kSize = 40;
    static constexpr std::size_t kCredentialsOffset = 22;
    DispatcherHeader header;
    std::uint16_t modemPort = 0;
    std::uint16_t dispatcherPort = 0;
    std::uint16_t tcpMin = 0;          // lowest assignable TCP port
    std::uint16_t tcpMax = 0;          // highest assignable TCP port
    std::uint16_t startComPort = 0;    // first COM port number
    DispatcherCredentials credentials; // key, login, password at kCredentialsOffset

    Bytes encode(std::uint8_t key) const;
    static std::optional<ServerParamsRecord> decode(ByteView in);
};

} // namespace kmx
