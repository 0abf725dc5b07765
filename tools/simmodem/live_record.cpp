/*
 * Builds the monitoring record the simulated modem reports from its state. liveRecord copies the
 * identity fields, then overwrites every other field from the poll count, the clocks and the
 * remote firmware intake. The moving values are simple functions of the poll count `n`, so each
 * answer differs from the one before. networkTime turns the wall-clock seconds into calendar
 * fields. entryFor reads each Modbus row's format byte to choose the entry's kind, width and
 * value.
 */
#include "live_record.h"

#include <bit>
#include <ctime>

#include "configurator/config/modbuslayout.h"

namespace kmx::sim
{

namespace
{

// Set in the entry type when the row reads a single register.
constexpr std::uint8_t k16Bit = 2; // entry type bits 0-1
constexpr std::uint8_t kCurrent = 0x10;

// Little-endian, low byte first: 0x12345678 gives 78 56 34 12.
std::array<std::uint8_t, 4> le32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// `i` is the row index and `n` the poll count. A row with slave 0 is unused and is reported as
// Hidden, with the value left as it was default-built.
monitoring::ModbusEntry entryFor(const config::ModbusRowBytes& row, std::uint32_t i,
                                 std::uint32_t n)
{
    using Entry = monitoring::ModbusEntry;
    Entry e;
    if (row.slave == 0) {
        e.type = Entry::Hidden << 2;
        return e;
    }
    // The data type comes from bits 4-5 of the format byte. The entry is 16-bit only when bits 0-1
    // are zero.
    const int dataType = (row.format >> 4) & 3;
    const bool oneRegister = (row.format & 3) == 0;
    // Every ninth value in turn is reported as not current (its slave did not answer).
    const std::uint8_t current = (i + n) % 9 == 0 ? 0 : kCurrent;
    if (dataType == Entry::Float) {
        e.type = static_cast<std::uint8_t>(Entry::Float << 2 | current);
        // i=2 and n=13 give 20.5 + 2 + 0.75 = 23.25. Its IEEE bit pattern is stored little-endian.
        e.value = le32(std::bit_cast<std::uint32_t>(20.5f + static_cast<float>(i) +
                                                    0.25f * static_cast<float>(n % 10)));
        return e;
    }
    // Any type that is neither Float nor Unsigned is reported as Signed.
    const Entry::Kind kind = dataType == Entry::Unsigned ? Entry::Unsigned : Entry::Signed;
    e.type = static_cast<std::uint8_t>(kind << 2 | (oneRegister ? k16Bit : 0) | current);
    // For a one-register row the value is cut to 16 bits. Signed i=1, n=5 gives -105, which is
    // 0xFF97, stored as 97 FF 00 00.
    const std::int32_t v = kind == Entry::Signed ? -static_cast<std::int32_t>(100 * i + n)
                                                 : static_cast<std::int32_t>(1000 * i + n);
    e.value = le32(oneRegister ? static_cast<std::uint16_t>(v) : static_cast<std::uint32_t>(v));
    return e;
}

// tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1. gmtime_r keeps the fields in
// UTC.
monitoring::NetworkTime networkTime(std::int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return {static_cast<std::uint16_t>(tm.tm_year + 1900), static_cast<std::uint8_t>(tm.tm_mon + 1),
            static_cast<std::uint8_t>(tm.tm_mday),         static_cast<std::uint8_t>(tm.tm_hour),
            static_cast<std::uint8_t>(tm.tm_min),          static_cast<std::uint8_t>(tm.tm_sec)};
}

} // namespace

monitoring::MonitoringRecord liveRecord(const ModemState& s)
{
    monitoring::MonitoringRecord r = s.identity;
    const std::uint32_t n = s.polls;
    r.deviceType = s.type;
    r.registration = 0x11; // GSM and GPRS registered in the home network
    // Cycles through 14..25 as polls go by.
    r.signal = static_cast<std::uint8_t>(14 + n % 12);
    r.networkTime = networkTime(s.wallSeconds);
    // Whole seconds since the tool started, added to the time the modem had already run.
    r.runningSeconds = s.runningAtStart + static_cast<std::uint32_t>(s.nowMs / 1000);
    r.connections = {1, 0, 0};
    r.temperature = static_cast<std::int8_t>(21 + n % 5);
    r.inputModes = {0, 3}; // input 1 measures a voltage, input 2 counts pulses
    r.inputs = {static_cast<std::uint16_t>(3300 + 10 * (n % 10)), static_cast<std::uint16_t>(n)};
    r.supplyMillivolts = static_cast<std::uint16_t>(11925 + 25 * (n % 7));
    // The resume fields are filled only while the remote intake holds part of a file.
    if (s.remoteIntake.partial()) {
        // An interrupted remote firmware transfer: where to resume, and which version it was.
        r.flags |= monitoring::kResumeFlag;
        r.resumeOffset = s.remoteIntake.received();
        r.resumeValue = s.remoteIntake.version();
    }
    for (std::uint32_t i = 0; i < monitoring::kEntryCount; ++i)
        r.entries[i] = entryFor(config::modbusRowAt(s.modbus, i), i, n);
    return r;
}

} // namespace kmx::sim
