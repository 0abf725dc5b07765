#pragma once
// Monitoring records for the tests of the monitoring texts and of the monitoring page.
#include <bit>

#include "configurator/devicelink/monitoring_record.h"

namespace kmx::monitoring::samples
{

inline ModbusEntry entry(std::uint8_t type, std::uint32_t value)
{
    ModbusEntry e;
    e.type = type;
    putLe32(e.value.data(), value);
    return e;
}

// A record with a value of note in every field: 90061 s of running time, 12000 mV, 0xF6 as
// the temperature, type 0x2A, entries of the three kinds the grid shows and one it hides.
inline MonitoringRecord record()
{
    MonitoringRecord r;
    r.deviceId = 4660;
    r.imei = "866104058312345";
    r.version = {2, 15, 42, 7};
    r.deviceType = 0x2A;
    r.registration = 0x51;
    r.signal = 23;
    r.networkTime = {2026, 3, 4, 5, 6, 7};
    r.runningSeconds = 90061;
    r.operatorProfile = 2;
    r.connections = {1, 2, 3}; // bit 0 counts: ON, OFF, ON
    r.temperature = static_cast<std::int8_t>(0xF6);
    r.inputs = {17, 3300};
    r.supplyMillivolts = 12000;
    r.inputModes = {2, 0};
    r.entries[0] = entry(0x16, 0xFFFF);
    r.entries[1] = entry(0x08 | 0x10, std::bit_cast<std::uint32_t>(1.5f));
    r.entries[2] = entry(0x0C, 77);
    return r;
}

} // namespace kmx::monitoring::samples
