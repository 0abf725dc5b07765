/*
 * Maps the 512-byte monitoring record to named fields and back. One template, layout, lists every
 * field's offset once. It runs with Decode to read the buffer into a MonitoringRecord, or with
 * Encode to write a record into a zeroed buffer, so both directions always use the same offsets.
 * takeMonitoringAnswer copies an answer's bytes into the buffer kept for the whole run, and
 * imeiText decodes the whole buffer only to return its IMEI.
 */
#include "monitoring_record.h"

#include <algorithm>
#include <span>

#include "common/codepage.h"

namespace kmx::monitoring
{

namespace
{

constexpr std::size_t kImeiWidth = 16;
// 0x62 is 98, so the 64 entries of 5 bytes take offsets 98 to 417 and end at 0x1A2, as the
// static_assert below checks.
constexpr std::size_t kEntriesAt = 0x62; // 64 entries of 5 bytes
constexpr std::size_t kEntrySize = 5;

// Reads fields out of the buffer.
struct Decode {
    const RecordBuffer& b;
    void u8(std::size_t at, std::uint8_t& v) { v = b[at]; }
    // Lets a one-byte field fill a 16-bit member (version parts 0 and 3); the matching Encode
    // overload keeps only the low byte, so 0x0102 is written as 0x02.
    void u8(std::size_t at, std::uint16_t& v) { v = b[at]; }
    void i8(std::size_t at, std::int8_t& v) { v = static_cast<std::int8_t>(b[at]); }
    void u16(std::size_t at, std::uint16_t& v) { v = getLe16(b.data() + at); }
    void u32(std::size_t at, std::uint32_t& v) { v = getLe32(b.data() + at); }
    void text(std::size_t at, std::size_t width, std::string& v)
    {
        v = readTextField(ByteView(b.data() + at, width));
    }
    void raw(std::size_t at, std::array<std::uint8_t, 4>& v)
    {
        std::copy_n(b.begin() + static_cast<long>(at), v.size(), v.begin());
    }
};

// Writes fields into the buffer.
struct Encode {
    RecordBuffer& b;
    void u8(std::size_t at, std::uint8_t v) { b[at] = v; }
    void u8(std::size_t at, std::uint16_t v) { b[at] = static_cast<std::uint8_t>(v); }
    void i8(std::size_t at, std::int8_t v) { b[at] = static_cast<std::uint8_t>(v); }
    void u16(std::size_t at, std::uint16_t v) { putLe16(b.data() + at, v); }
    void u32(std::size_t at, std::uint32_t v) { putLe32(b.data() + at, v); }
    void text(std::size_t at, std::size_t width, const std::string& v)
    {
        writeTextField(std::span<std::uint8_t>(b.data() + at, width), v);
    }
    void raw(std::size_t at, const std::array<std::uint8_t, 4>& v)
    {
        std::copy(v.begin(), v.end(), b.begin() + static_cast<long>(at));
    }
};

// The layout, once, for both directions.
template <typename Io, typename Record> void layout(Io io, Record& r)
{
    // When encoding, Record is deduced as const MonitoringRecord, so the same calls hand values to
    // Encode and references to Decode. Offsets are packed and unaligned, and bytes 0x23-0x48,
    // 0x4E-0x4F, 0x55 and 0x1A2 onward are named by no field, so encodeRecord leaves them zero.
    io.u16(0x00, r.deviceId);
    io.text(0x02, kImeiWidth, r.imei);
    io.u8(0x12, r.version[0]);
    io.u8(0x13, r.deviceType);
    io.u16(0x14, r.version[1]);
    io.u16(0x16, r.version[2]);
    io.u8(0x18, r.version[3]);
    io.u8(0x19, r.registration);
    io.u8(0x1A, r.signal);
    io.u16(0x1B, r.networkTime.year);
    io.u8(0x1D, r.networkTime.month);
    io.u8(0x1E, r.networkTime.day);
    io.u8(0x1F, r.networkTime.hour);
    io.u8(0x20, r.networkTime.minute);
    io.u8(0x21, r.networkTime.second);
    io.u8(0x22, r.flags);
    io.u32(0x49, r.resumeOffset);
    io.u8(0x4D, r.resumeValue);
    io.u32(0x50, r.runningSeconds);
    io.u8(0x54, r.operatorProfile);
    for (std::size_t k = 0; k < r.connections.size(); ++k)
        io.u8(0x56 + k, r.connections[k]);
    io.i8(0x59, r.temperature);
    io.u16(0x5A, r.inputs[0]);
    io.u16(0x5C, r.inputs[1]);
    io.u16(0x5E, r.supplyMillivolts);
    io.u8(0x60, r.inputModes[0]);
    io.u8(0x61, r.inputModes[1]);
    // Entry i has its type byte at 0x62 + 5i and its four value bytes right after it; entry 1, for
    // example, takes 0x67 to 0x6B.
    for (std::size_t i = 0; i < kEntryCount; ++i) {
        io.u8(kEntriesAt + kEntrySize * i, r.entries[i].type);
        io.raw(kEntriesAt + kEntrySize * i + 1, r.entries[i].value);
    }
}
static_assert(kEntriesAt + kEntrySize * kEntryCount == 0x1A2, "entries end inside the record");

} // namespace

bool takeMonitoringAnswer(RecordBuffer& buffer, ByteView payload)
{
    // The three header bytes are the status (0 means success) and the little-endian count; with
    // fewer than three bytes there is no header to read.
    if (payload.size() < 3 || payload[0] != 0)
        return false;
    const std::size_t count = getLe16(payload.data() + 1);
    // The size check above keeps the subtraction from wrapping. For example, count 600 with a
    // 400-byte payload gives min(600, 512, 397) = 397, so buffer bytes 397 to 511 keep what an
    // earlier answer left there.
    const std::size_t n = std::min({count, kRecordSize, payload.size() - 3});
    std::copy_n(payload.begin() + 3, n, buffer.begin());
    return true;
}

MonitoringRecord decodeRecord(const RecordBuffer& buffer)
{
    MonitoringRecord r;
    layout(Decode{buffer}, r);
    return r;
}

RecordBuffer encodeRecord(const MonitoringRecord& record)
{
    // Zero-initialised, because layout writes only the named offsets.
    RecordBuffer b{};
    layout(Encode{b}, record);
    return b;
}

std::string imeiText(const RecordBuffer& buffer)
{
    return decodeRecord(buffer).imei;
}

} // namespace kmx::monitoring
