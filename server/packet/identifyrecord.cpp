/*
 * Converts the 75-byte identification payload to and from IdentifyRecord fields and formats two of
 * them for display. decode first copies the payload into a zeroed 75-byte array, so it never reads
 * past a short payload and ignores bytes past 75. encode starts from a zero-filled buffer and
 * writes each field at the offset decode reads it from. Text fields pass through a Windows-1251
 * conversion in both directions.
 */
#include "identifyrecord.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "common/codepage.h"

namespace kmx
{

std::string IdentifyRecord::typeText() const
{
    return kind == kKindKmx ? "KMX 232(485)" : "unknown";
}

std::string IdentifyRecord::firmwareText() const
{
    char buf[32];
    // Each field has a minimum width, not a maximum: major 255 gives "255". The widest result is
    // 15 characters, so 32 bytes always suffice.
    std::snprintf(buf, sizeof buf, "%02d.%04d.%04d", int(fwMajor), int(fwMinor), int(fwBuild));
    return buf;
}

IdentifyRecord IdentifyRecord::decode(ByteView payload)
{
    std::array<std::uint8_t, kSize> raw{};
    // A 40-byte payload leaves bytes 40 to 74 zero, so fwBuild and halfPeriod decode as 0 and
    // number1 and number2 as empty.
    std::copy_n(payload.begin(), std::min(payload.size(), kSize), raw.begin());
    const ByteView v(raw);
    IdentifyRecord r;
    r.kind = raw[1];
    r.serial = getLe16(&raw[2]);
    r.name = readTextField(v.subspan(4, 16));
    r.imei = readTextField(v.subspan(20, 16));
    r.signalQuality = raw[36];
    r.fwMajor = raw[37];
    r.fwMinor = getLe16(&raw[38]);
    r.fwBuild = getLe16(&raw[40]);
    r.number1 = readTextField(v.subspan(42, 16));
    r.number2 = readTextField(v.subspan(58, 16));
    r.halfPeriod = raw[74];
    return r;
}

namespace
{
// A 16-byte field on the wire may be full (no terminating zero).
void putField(std::uint8_t* at, const std::string& utf8)
{
    std::string b = utf8ToCp1251(utf8);
    // Longer text is cut at 16 bytes. Shorter text keeps the zeros encode put in the buffer, which
    // end it.
    std::size_t n = std::min<std::size_t>(b.size(), 16);
    std::copy_n(b.begin(), n, at);
}
} // namespace

Bytes IdentifyRecord::encode() const
{
    // Byte 0 is never written, so the reserved byte always goes out as zero.
    Bytes raw(kSize, 0);
    raw[1] = kind;
    putLe16(&raw[2], serial);
    putField(&raw[4], name);
    putField(&raw[20], imei);
    raw[36] = signalQuality;
    raw[37] = fwMajor;
    putLe16(&raw[38], fwMinor);
    putLe16(&raw[40], fwBuild);
    putField(&raw[42], number1);
    putField(&raw[58], number2);
    raw[74] = halfPeriod;
    return raw;
}

} // namespace kmx
