/*
 * Encodes and decodes the fixed-size dispatcher records. Each record with plain fields has a
 * constexpr table of Field entries giving offset, width and member pointer. encodeFields starts a
 * zeroed message with the header and puts each field. decodeFields checks the size and header and
 * gets each field back, with std::visit choosing the put or get overload by the member's type.
 * laidOut checks every table at compile time, and the credentials are handled apart by
 * DispatcherCredentials at kCredentialsOffset.
 */
#include "dispatcher_records.h"

#include "codepage.h"

#include <type_traits>
#include <variant>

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
    // The bytes start zeroed, so reserved bytes and the gaps between fields go out as zero.
    Bytes out(size, 0);
    header.encode(out);
    return out;
}

// The header of a message of `size` bytes, when `in` holds that many.
std::optional<DispatcherHeader> headerOf(ByteView in, std::size_t size)
{
    // The whole record's size is checked here, since DispatcherHeader::decode asks only for 12
    // bytes. The get calls depend on this check for their offsets.
    if (in.size() < size)
        return std::nullopt;
    return DispatcherHeader::decode(in);
}

// One field of a record after its header: where it lies and which member holds it.
// Integers are little-endian in as many bytes as their type; a text fills `width` bytes.
template <typename Record> struct Field {
    using Member =
        std::variant<std::uint8_t Record::*, std::uint16_t Record::*, std::int16_t Record::*,
                     std::int32_t Record::*, std::string Record::*>;
    // Counted from the start of the message, header included.
    std::size_t offset;
    std::size_t width;
    Member member;
};

// For integers the width is ignored, and the byte count comes from the type.
void put(Bytes& out, std::size_t at, std::size_t, std::uint8_t v)
{
    out[at] = v;
}
void put(Bytes& out, std::size_t at, std::size_t, std::uint16_t v)
{
    putLe16(&out[at], v);
}
void put(Bytes& out, std::size_t at, std::size_t, std::int16_t v)
{
    putLe16(&out[at], static_cast<std::uint16_t>(v));
}
void put(Bytes& out, std::size_t at, std::size_t, std::int32_t v)
{
    putLe32(&out[at], static_cast<std::uint32_t>(v));
}
// A text goes through writeTextField into exactly width bytes at its offset.
void put(Bytes& out, std::size_t at, std::size_t width, const std::string& utf8)
{
    writeTextField(std::span<std::uint8_t>(out).subspan(at, width), utf8);
}

void get(ByteView in, std::size_t at, std::size_t, std::uint8_t& v)
{
    v = in[at];
}
void get(ByteView in, std::size_t at, std::size_t, std::uint16_t& v)
{
    v = getLe16(&in[at]);
}
void get(ByteView in, std::size_t at, std::size_t, std::int16_t& v)
{
    // The two bytes are read as two's complement, so 0xFFFF gives -1.
    v = static_cast<std::int16_t>(getLe16(&in[at]));
}
void get(ByteView in, std::size_t at, std::size_t, std::int32_t& v)
{
    v = static_cast<std::int32_t>(getLe32(&in[at]));
}
void get(ByteView in, std::size_t at, std::size_t width, std::string& utf8)
{
    utf8 = readTextField(in.subspan(at, width));
}

template <typename Record, std::size_t N>
Bytes encodeFields(const Record& r, const Field<Record> (&fields)[N])
{
    Bytes out = startMessage(Record::kSize, r.header);
    for (const Field<Record>& f : fields)
        std::visit([&](auto member) { put(out, f.offset, f.width, r.*member); }, f.member);
    return out;
}

template <typename Record, std::size_t N>
std::optional<Record> decodeFields(ByteView in, const Field<Record> (&fields)[N])
{
    auto h = headerOf(in, Record::kSize);
    if (!h)
        return std::nullopt;
    Record r;
    r.header = *h;
    for (const Field<Record>& f : fields)
        std::visit([&](auto member) { get(in, f.offset, f.width, r.*member); }, f.member);
    return r;
}

// The fields lie after the header, inside the record, in order and apart, each as wide
// as its type (a text as its width).
template <typename Record, std::size_t N>
constexpr bool laidOut(const Field<Record> (&fields)[N], std::size_t end = Record::kSize)
{
    // Fields start after the header, so none may overlap it.
    std::size_t next = DispatcherHeader::kSize;
    for (const Field<Record>& f : fields) {
        const std::size_t size = std::visit(
            [&](auto member) -> std::size_t {
                using T = std::remove_reference_t<decltype(std::declval<Record>().*member)>;
                return std::is_same_v<T, std::string> ? f.width : sizeof(T);
            },
            f.member);
        // A uint16_t member given width 4 fails the size test. A field starting at 13 after one
        // that ends at 14 fails the order test.
        if (f.offset < next || size != f.width || f.offset + f.width > end)
            return false;
        next = f.offset + f.width;
    }
    return true;
}

// value lies in bytes 12 and 13, making the 14-byte message.
constexpr Field<DispatcherWordMessage> kWordFields[] = {
    {12, 2, &DispatcherWordMessage::value},
};
static_assert(laidOut(kWordFields));

constexpr Field<ModemStateRequest> kStateRequestFields[] = {
    {12, 2, &ModemStateRequest::row},
    {14, 16, &ModemStateRequest::imei},
};
static_assert(laidOut(kStateRequestFields));

using MP = ModemParamsRecord;
constexpr std::size_t kText = MP::kTextField;
// 14: 16 reserved bytes (an empty text); 78: 4 reserved bytes.
constexpr Field<MP> kModemParamsFields[] = {
    {12, 2, &MP::index},        {30, kText, &MP::imei},     {46, kText, &MP::type},
    {62, kText, &MP::name},     {82, kText, &MP::firmware}, {98, kText, &MP::number1},
    {114, kText, &MP::number2}, {130, 2, &MP::serial},      {132, 2, &MP::tcpPort},
    {134, 2, &MP::comPort},     {136, kText, &MP::toModem},
};
static_assert(laidOut(kModemParamsFields));

using MS = ModemStateRecord;
constexpr Field<MS> kModemStateFields[] = {
    {12, 2, &MS::row},
    {14, 1, &MS::signalQuality},
    {15, 1, &MS::identified},
    {16, 4, &MS::lastPacketTime},
    {20, 16, &MS::remoteAddress},
};
static_assert(laidOut(kModemStateFields));

// The credentials (key, login, password) follow at kCredentialsOffset; byte 39 is reserved.
using SP = ServerParamsRecord;
constexpr Field<SP> kServerParamsFields[] = {
    {12, 2, &SP::modemPort}, {14, 2, &SP::dispatcherPort}, {16, 2, &SP::tcpMin},
    {18, 2, &SP::tcpMax},    {20, 2, &SP::startComPort},
};
// The fields must end before kCredentialsOffset, so the credentials written later overwrite none
// of them.
static_assert(laidOut(kServerParamsFields, SP::kCredentialsOffset));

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
    // The message is only its header, so nothing else is read.
    return DispatcherShortMessage{*h};
}

Bytes DispatcherWordMessage::encode() const
{
    return encodeFields(*this, kWordFields);
}

std::optional<DispatcherWordMessage> DispatcherWordMessage::decode(ByteView in)
{
    return decodeFields(in, kWordFields);
}

Bytes AuthenticateRequest::encode(std::uint8_t key) const
{
    Bytes out = startMessage(kSize, header);
    // The header occupies bytes 0 to 11, and the credentials go after it at kCredentialsOffset.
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
    // headerOf has checked kSize, which equals kCredentialsOffset plus the credentials' 17 bytes,
    // so decode gets all of them.
    r.credentials = DispatcherCredentials::decode(in.subspan(kCredentialsOffset));
    return r;
}

Bytes ModemStateRequest::encode() const
{
    return encodeFields(*this, kStateRequestFields);
}

std::optional<ModemStateRequest> ModemStateRequest::decode(ByteView in)
{
    return decodeFields(in, kStateRequestFields);
}

Bytes ModemParamsRecord::encode() const
{
    return encodeFields(*this, kModemParamsFields);
}

std::optional<ModemParamsRecord> ModemParamsRecord::decode(ByteView in)
{
    return decodeFields(in, kModemParamsFields);
}

Bytes ModemStateRecord::encode() const
{
    return encodeFields(*this, kModemStateFields);
}

std::optional<ModemStateRecord> ModemStateRecord::decode(ByteView in)
{
    return decodeFields(in, kModemStateFields);
}

Bytes ServerParamsRecord::encode(std::uint8_t key) const
{
    Bytes out = encodeFields(*this, kServerParamsFields);
    // The fields end before kCredentialsOffset, so this write touches none of them, and the
    // record's last byte stays zero.
    credentials.encode(std::span<std::uint8_t>(out).subspan(kCredentialsOffset), key);
    return out;
}

std::optional<ServerParamsRecord> ServerParamsRecord::decode(ByteView in)
{
    auto r = decodeFields(in, kServerParamsFields);
    // The credentials are read only when the header and size were accepted.
    if (r)
        r->credentials = DispatcherCredentials::decode(in.subspan(kCredentialsOffset));
    return r;
}

} // namespace kmx
