#pragma once
// The modem's monitoring record: up to 512 bytes of live state carried by the answer to
// command 0x22. The configurator keeps one buffer for the whole run; an answer overwrites
// the bytes it carries and leaves the rest as they were. Pure: bytes in, values out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace kmx::monitoring
{

inline constexpr std::size_t kRecordSize = 512;
inline constexpr std::size_t kEntryCount = 64;
inline constexpr std::uint8_t kResumeFlag = 0x20; // flags: a remote firmware transfer broke off

using RecordBuffer = std::array<std::uint8_t, kRecordSize>;

// One Modbus value as the modem last polled it.
struct ModbusEntry {
    enum Kind : std::uint8_t { Signed = 0, Unsigned = 1, Float = 2, Hidden = 3 };

    std::uint8_t type = 0; // bits 2-3 kind, bits 0-1 == 2: 16-bit, bit 4: current
    std::array<std::uint8_t, 4> value{};

    Kind kind() const { return static_cast<Kind>((type >> 2) & 3); }
    bool is16Bit() const { return (type & 3) == 2; }
    bool current() const { return (type & 0x10) != 0; }

    bool operator==(const ModbusEntry&) const = default;
};

struct NetworkTime {
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;

    bool operator==(const NetworkTime&) const = default;
};

// Every field the configurator reads, under its own name.
struct MonitoringRecord {
    std::uint16_t deviceId = 0;
    std::string imei;                       // at most 15 characters on the wire
    std::array<std::uint16_t, 4> version{}; // four parts, in offset order
    std::uint8_t deviceType = 0;            // as in the identify answer
    std::uint8_t registration = 0;          // low 4 bits GSM, high 4 bits GPRS
    std::uint8_t signal = 0;                // 0..31
    NetworkTime networkTime;
    std::uint8_t flags = 0;         // kResumeFlag
    std::uint32_t resumeOffset = 0; // offset an interrupted transfer reached
    std::uint8_t resumeValue = 0;   // shown in the resume question
    std::uint32_t runningSeconds = 0;
    std::uint8_t operatorProfile = 0;          // 0..5
    std::array<std::uint8_t, 3> connections{}; // bit 0: connection k is up
    std::int8_t temperature = 0;               // degrees Celsius
    std::array<std::uint16_t, 2> inputs{};     // values of inputs 1 and 2
    std::uint16_t supplyMillivolts = 0;
    std::array<std::uint8_t, 2> inputModes{};
    std::array<ModbusEntry, kEntryCount> entries{};

    std::uint8_t gsmState() const { return registration & 0x0F; }
    std::uint8_t gprsState() const { return registration >> 4; }
    bool connectionUp(int index) const { return (connections[index] & 1) != 0; }

    bool operator==(const MonitoringRecord&) const = default;
};

// Takes the payload of answer 0x22 (status, 16-bit count, record bytes). With status 0 it
// copies min(count, 512, the bytes the payload really holds) into the buffer from offset 0
// and returns true; any other status, or a payload too short for its header, changes nothing
// and returns false.
bool takeMonitoringAnswer(RecordBuffer& buffer, ByteView payload);

MonitoringRecord decodeRecord(const RecordBuffer& buffer);
// Fields the record does not name are zero; an IMEI longer than 15 characters is cut.
RecordBuffer encodeRecord(const MonitoringRecord& record);

// The IMEI of the record, for the stored password lookup.
std::string imeiText(const RecordBuffer& buffer);

} // namespace kmx::monitoring
