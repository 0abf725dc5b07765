#pragma once
// kmxcfg's output for scripts: one JSON object per line, with stable snake_case keys and
// typed values (numbers, booleans, arrays), never the window's display texts.
#include <cstdint>
#include <string>

#include "configurator/config/configimage.h"
#include "configurator/config/paramset.h"
#include "configurator/devicelink/monitoring_texts.h"

namespace kmxcfg
{

std::string jsonString(const std::string& text);

// The computer's local time now, ISO 8601 with its offset ("2026-12-17T09:30:00+01:00").
std::string localTimeIso();

// One monitoring record: imei, device_id, type, type_code, firmware {version, numbers},
// gsm_registration, gprs_registration, signal, connections [bool x3], uptime_s, supply_v,
// temperature_c, inputs [{input, mode, value}], operator {profile, name}, network_time
// and, when the value grid is shown, modbus [{row, address, register, value, current}].
std::string monitoringJson(const kmx::monitoring::MonitoringRecord& record,
                           const kmx::monitoring::MonitoringCaptions& captions,
                           const kmx::monitoring::MonitoringContext& context);

// One event of the modem's log: {"event": text, "code": n, "time": local ISO 8601}.
std::string eventJson(std::uint8_t code, const std::string& text);
// The modem went away or came back: {"modem": "gone"|"back", "time": ...}.
std::string modemPresenceJson(bool back);

// A configuration: every parameter under its name as `kmxcfg show` and `set` name them
// (flags as booleans, choices and numbers as numbers, texts as strings, UPSTR as an array
// of item indexes), the tables as arrays of rows and the file's timestamp.
std::string configurationJson(const kmx::config::ParamSet& params,
                              const kmx::config::ConfigImage& image);

} // namespace kmxcfg
