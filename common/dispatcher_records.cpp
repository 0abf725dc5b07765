#include "dispatcher_records.h"

#include "codepage.h"

namespace kmx
{
namespace
{

static_assert(DispatcherShortMessage::kSize == 12);
static_assert(DispatcherWordMessage::kSize == 14);
static_assert(AuthenticateRequest::kSize ==
              AuthenticateRequest::kCredentialsOffset + DispatcherCredentials::kSize);
static_assert(ModemStateRequest::kSize == 14 + 16);
static_assert(ModemParamsRecord::kSize == 136 + ModemParamsRecord::kTextField);
static_assert(ModemStateRecord::kSize == 20 + 16);
static_assert(ServerParamsRecord::kSize ==
              ServerParamsRecord::kCredentialsOffset + DispatcherCredentials::kSize + 1);

// A zeroed message of `size` bytes with its header in place.
Bytes startMessage(std::size_t size, const DispatcherHeader& header)
{
    Bytes out(size, 0);
    header.encode(out);
    return out;
}

void putText(Bytes& out, std::size_t offset, std::size_t size, const std::string& utf8)
{
    writeTextField(std::span<std::uint8_t>(out).subspan(offset, size), utf8);
}

std::string getText(ByteView in, std::size_t offset, std::size_t size)
{
    return readTextField(in.subspan(offset, size));
}

// The header of a message of `size` bytes, when `in` holds that many.
std::optional<DispatcherHeader> headerOf(ByteView in, std::size_t size)
{
    if (in.size() < size)
        return std::nullopt;
    return DispatcherHeader::decode(in);
}

} // namespace

Bytes DispatcherShortMessage::encode() const
{
    return startMessage(kSize, header);
}

std::optional<DispatcherShortMessage> DispatcherShortMessage::decode(ByteView in)
{
    auto h = headerOf(in, kSize);
    if (!h)
        return std::nullopt;
    return DispatcherShortMessage{*h};
}

Bytes DispatcherWordMessage::encode() const
{
    Bytes out = startMessage(kSize, header);
    putLe16(&out[12], value);
    return out;
}

std::optional<DispatcherWordMessage> DispatcherWordMessage::decode(ByteView in)
{
    auto h = headerOf(in, kSize);
    if (!h)
        return std::nullopt;
    return DispatcherWordMessage{*h, getLe16(&in[12])};
}

Bytes AuthenticateRequest::encode(std::uint8_t key) const
{
    Bytes out = startMessage(kSize, header);
    credentials.encode(std::span<std::uint8_t>(out).subspan(kCredentialsOffset), key);
    return out;
}

std::optional<AuthenticateRequest> AuthenticateRequest::decode(ByteView in)
{
    auto h = headerOf(in, kSize);
    if (!h)
        return std::nullopt;
    AuthenticateRequest r;
    r.header = *h;
    r.credentials = DispatcherCredentials::decode(in.subspan(kCredentialsOffset));
    return r;
}

Bytes ModemStateRequest::encode() const
{
    Bytes out = startMessage(kSize, header);
    putLe16(&out[12], row);
    putText(out, 14, 16, imei);
    return out;
}

std::optional<ModemStateRequest> ModemStateRequest::decode(ByteView in)
{
    auto h = headerOf(in, kSize);
    if (!h)
        return std::nullopt;
    ModemStateRequest r;
    r.header = *h;
    r.row = getLe16(&in[12]);
    r.imei = getText(in, 14, 16);
    return r;
}

Bytes ModemParamsRecord::encode() const
{
    Bytes out = startMessage(kSize, header);
    putLe16(&out[12], index);
    putText(out, 30, kTextField, imei);
    putText(out, 46, kTextField, type);
    putText(out, 62, kTextField, name);
    putText(out, 82, kTextField, firmware);
    putText(out, 98, kTextField, number1);
    putText(out, 114, kTextField, number2);
    putLe16(&out[130], serial);
    putLe16(&out[132], tcpPort);
    putLe16(&out[134], static_cast<std::uint16_t>(comPort));
    putText(out, 136, kTextField, toModem);
    return out;
}

std::optional<ModemParamsRecord> ModemParamsRecord::decode(ByteView in)
{
    auto h = headerOf(in, kSize);
    if (!h)
        return std::nullopt;
    ModemParamsRecord r;
    r.header = *h;
    r.index = getLe16(&in[12]);
    r.imei = getText(in, 30, kTextField);
    r.type = getText(in, 46, kTextField);
    r.name = getText(in, 62, kTextField);
    r.firmware = getText(in, 82, kTextField);
    r.number1 = getText(in, 98, kTextField);
    r.number2 = getText(in, 114, kTextField);
    r.serial = getLe16(&in[130]);
    r.tcpPort = getLe16(&in[132]);
    r.comPort = static_cast<std::int16_t>(getLe16(&in[134]));
    r.toModem = getText(in, 136, kTextField);
    return r;
}

Bytes ModemStateRecord::encode() const
{
    Bytes out = startMessage(kSize, header);
    putLe16(&out[12], row);
    out[14] = signalQuality;
    out[15] = identified;
    putLe32(&out[16], static_cast<std::uint32_t>(lastPacketTime));
    putText(out, 20, 16, remoteAddress);
    return out;
}

std::optional<ModemStateRecord> ModemStateRecord::decode(ByteView in)
{
    auto h = headerOf(in, kSize);
    if (!h)
        return std::nullopt;
    ModemStateRecord r;
    r.header = *h;
    r.row = getLe16(&in[12]);
    r.signalQuality = in[14];
    r.identified = in[15];
    r.lastPacketTime = static_cast<std::int32_t>(getLe32(&in[16]));
    r.remoteAddress = getText(in, 20, 16);
    return r;
}

Bytes ServerParamsRecord::encode(std::uint8_t key) const
{
    Bytes out = startMessage(kSize, header);
    putLe16(&out[12], modemPort);
    putLe16(&out[14], dispatcherPort);
    putLe16(&out[16], tcpMin);
    putLe16(&out[18], tcpMax);
    putLe16(&out[20], startComPort);
    credentials.encode(std::span<std::uint8_t>(out).subspan(kCredentialsOffset), key);
    return out;
}

std::optional<ServerParamsRecord> ServerParamsRecord::decode(ByteView in)
{
    auto h = headerOf(in, kSize);
    if (!h)
        return std::nullopt;
    ServerParamsRecord r;
    r.header = *h;
    r.modemPort = getLe16(&in[12]);
    r.dispatcherPort = getLe16(&in[14]);
    r.tcpMin = getLe16(&in[16]);
    r.tcpMax = getLe16(&in[18]);
    r.startComPort = getLe16(&in[20]);
    r.credentials = DispatcherCredentials::decode(in.subspan(kCredentialsOffset));
    return r;
}

} // namespace kmx
