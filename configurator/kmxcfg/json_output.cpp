/*
 * Builds JSON by string concatenation, without a library. jsonString escapes text, number() writes
 * doubles with non-finite values as null, and numberOrString turns plain decimal text into JSON
 * numbers. monitoringJson flattens a monitoring record; where refreshMonitoring shows a value
 * grid, it pairs each grid row with the record entry of the same index. configurationJson walks
 * allParameters, then the table lines, then the image's date. Each function returns one object
 * without a trailing newline.
 */
#include "json_output.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/bytes.h"
#include "configurator/config/configfile.h"
#include "configurator/config/tablerowtext.h"
#include "configurator/devicelink/device_texts.h"

namespace kmxcfg
{

namespace
{

using namespace kmx;

std::string number(double v, const char* format)
{
    // JSON has no NaN or infinity, so those become null; the caller picks the format, for example
    // "%.3f" for volts.
    if (!std::isfinite(v))
        return "null";
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

const char* boolean(bool v)
{
    return v ? "true" : "false";
}

// A whole decimal number as JSON ("00012" is 12); anything else as a string.
std::string numberOrString(const std::string& text)
{
    // At most 18 digits, so stoll cannot overflow. "00012" gives 12 and "-7" gives -7, while "",
    // "-" and "1.5" stay strings.
    if (!text.empty() && text.size() <= 18 &&
        text.find_first_not_of("0123456789") == std::string::npos)
        return std::to_string(std::stoll(text));
    if (text.size() > 1 && text.size() <= 18 && text[0] == '-' &&
        text.find_first_not_of("0123456789", 1) == std::string::npos)
        return std::to_string(std::stoll(text));
    return jsonString(text);
}

// The name after a caption's ": " ("Current operator: MTS" is "MTS").
std::string afterCaption(const std::string& text)
{
    // Only the first ": " splits, so "A: B: C" gives "B: C"; text without a caption is returned
    // whole.
    const auto at = text.find(": ");
    return at == std::string::npos ? text : text.substr(at + 2);
}

std::string entryValue(const monitoring::ModbusEntry& e)
{
    // Four little-endian bytes are read for every kind. The 16-bit kinds keep the low half by the
    // cast: raw 0x0000FFFF gives -1 as Signed and 65535 as Unsigned.
    const std::uint32_t raw = getLe32(e.value.data());
    switch (e.kind()) {
    case monitoring::ModbusEntry::Signed:
        return e.is16Bit() ? std::to_string(static_cast<std::int16_t>(raw))
                           : std::to_string(static_cast<std::int32_t>(raw));
    case monitoring::ModbusEntry::Unsigned:
        return e.is16Bit() ? std::to_string(static_cast<std::uint16_t>(raw)) : std::to_string(raw);
    case monitoring::ModbusEntry::Float:
        // The bits are reinterpreted as a float. "%.9g" prints enough digits to round-trip any
        // float, and NaN or infinity give null.
        return number(static_cast<double>(std::bit_cast<float>(raw)), "%.9g");
    case monitoring::ModbusEntry::Hidden:
        break;
    }
    // Hidden entries, and any kind the switch does not list, give null.
    return "null";
}

} // namespace

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string localTimeIso()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the local tm, not a static buffer that another call could overwrite.
    localtime_r(&now, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &tm);
    std::string s = text; // "+0100" becomes "+01:00"
    // strftime's "%z" gives "+0100"; inserting ':' two characters from the end gives "+01:00".
    // Shorter results are left alone.
    if (s.size() >= 5)
        s.insert(s.size() - 2, ":");
    return s;
}

std::string monitoringJson(const monitoring::MonitoringRecord& r,
                           const monitoring::MonitoringCaptions& captions,
                           const monitoring::MonitoringContext& context)
{
    const auto& v = r.version;
    char version[64];
    // "%.4d" pads to four digits, so the numbers 2, 5, 17, 3 give "2.0005.0017.03".
    std::snprintf(version, sizeof version, "%d.%.4d.%.4d.%.2d", v[0], v[1], v[2], v[3]);
    const monitoring::NetworkTime& t = r.networkTime;
    char netTime[48];
    std::snprintf(netTime, sizeof netTime, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);

    std::string j = "{\"imei\":" + jsonString(r.imei);
    j += ",\"device_id\":" + std::to_string(r.deviceId);
    j += ",\"type\":" + jsonString(TypeDeviceToString(r.deviceType));
    j += ",\"type_code\":" + std::to_string(r.deviceType);
    j += ",\"firmware\":{\"version\":" + jsonString(version) + ",\"numbers\":[" +
         std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + "," +
         std::to_string(v[3]) + "]}";
    j += ",\"gsm_registration\":" + std::to_string(r.gsmState());
    j += ",\"gprs_registration\":" + std::to_string(r.gprsState());
    j += ",\"signal\":" + std::to_string(r.signal);
    j += std::string(",\"connections\":[") + boolean(r.connectionUp(0)) + "," +
         boolean(r.connectionUp(1)) + "," + boolean(r.connectionUp(2)) + "]";
    j += ",\"uptime_s\":" + std::to_string(r.runningSeconds);
    // Millivolts become volts with three decimals: 12345 gives 12.345.
    j += ",\"supply_v\":" + number(r.supplyMillivolts / 1000.0, "%.3f");
    j += ",\"temperature_c\":" + std::to_string(r.temperature);
    j += ",\"inputs\":[";
    for (int k = 0; k < 2; ++k) {
        const std::uint8_t mode = r.inputModes[static_cast<std::size_t>(k)];
        const std::uint16_t value = r.inputs[static_cast<std::size_t>(k)];
        // Modes 2 (frequency) and 3 (pulse count) count; the others are volts.
        const std::string shown =
            mode == 2 || mode == 3 ? std::to_string(value) : number(value / 1000.0, "%.3f");
        j += std::string(k ? "," : "") + "{\"input\":" + std::to_string(k + 1) +
             ",\"mode\":" + std::to_string(mode) + ",\"value\":" + shown + "}";
    }
    j += "]";
    j += ",\"operator\":{\"profile\":" + std::to_string(r.operatorProfile) + ",\"name\":";
    // Profiles 0 to 5 take their name from captions 18 to 23 after the caption prefix; any other
    // profile gives null.
    j += r.operatorProfile <= 5 ? jsonString(afterCaption(captions[18 + r.operatorProfile]))
                                : std::string("null");
    j += "}";
    j += ",\"network_time\":" + jsonString(netTime);
    // The "modbus" key appears only when refreshMonitoring reports a grid, so readers must treat
    // it as optional.
    const monitoring::PageTexts page = monitoring::refreshMonitoring(captions, r, context);
    if (page.grid) {
        j += ",\"modbus\":[";
        for (std::size_t i = 0; i < page.grid->size(); ++i) {
            const monitoring::GridRow& g = (*page.grid)[i];
            // Row i of the grid is read together with entry i of the record, so the record needs
            // at least as many entries as the grid has rows.
            const monitoring::ModbusEntry& e = r.entries[i];
            j += std::string(i ? "," : "") + "{\"row\":" + std::to_string(i + 1) +
                 ",\"address\":" + numberOrString(g.address) +
                 ",\"register\":" + numberOrString(g.reg) + ",\"value\":" + entryValue(e) +
                 ",\"current\":" + boolean(e.current()) + "}";
        }
        j += "]";
    }
    return j + "}";
}

std::string eventJson(std::uint8_t code, const std::string& text)
{
    return "{\"event\":" + jsonString(text) + ",\"code\":" + std::to_string(code) +
           ",\"time\":" + jsonString(localTimeIso()) + "}";
}

std::string modemPresenceJson(bool back)
{
    return std::string("{\"modem\":\"") + (back ? "back" : "gone") +
           "\",\"time\":" + jsonString(localTimeIso()) + "}";
}

std::string configurationJson(const config::ParamSet& params, const config::ConfigImage& image)
{
    using config::ParamKind;
    std::string j = "{";
    bool first = true;
    // Writes a comma before every key but the first; the parameters, the tables and the timestamp
    // all share it.
    auto key = [&](std::string_view name) {
        j += std::string(first ? "" : ",") + jsonString(std::string(name)) + ":";
        first = false;
    };
    for (const config::ParamInfo& info : config::allParameters()) {
        if (!info.inImage)
            continue;
        key(info.name);
        const std::string value = params.get(info.name);
        switch (info.kind) {
        case ParamKind::Flag:
            j += boolean(value == "1");
            break;
        case ParamKind::Choice:
            j += numberOrString(value);
            break;
        case ParamKind::Number:
            // A PIN is digits whose leading zeros count: it stays a string.
            j += info.maxChars > 0 ? jsonString(value) : numberOrString(value);
            break;
        case ParamKind::Text:
            j += jsonString(value);
            break;
        case ParamKind::TickList: {
            j += "[";
            bool firstItem = true;
            // "1,4,7" gives [1,4,7] and an empty value gives []. The loop stops when from reaches
            // the end, so a trailing comma adds no item.
            for (std::size_t from = 0; from < value.size();) {
                const std::size_t comma = std::min(value.find(',', from), value.size());
                j += std::string(firstItem ? "" : ",") +
                     numberOrString(value.substr(from, comma - from));
                firstItem = false;
                from = comma + 1;
            }
            j += "]";
            break;
        }
        }
    }
    // The tables: "ModGrid[3]=1;100;3;1;0;10" becomes {"row":3,"cells":[1,100,3,1,0,10]}.
    std::string table;
    for (const std::string& line : config::tableLines(params)) {
        const std::size_t open = line.find('['), close = line.find("]=");
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string name = line.substr(0, open);
        // A new table name closes the previous array and opens the next, so the rows of one table
        // are expected to be next to each other.
        if (name != table) {
            if (!table.empty())
                j += "]";
            key(name);
            j += "[";
            table = name;
        } else {
            j += ",";
        }
        j += "{\"row\":" + numberOrString(line.substr(open + 1, close - open - 1)) + ",\"cells\":[";
        const std::string cells = line.substr(close + 2);
        // The "<=" keeps an empty last cell: "5;" gives [5,""] and "1;;3" gives [1,"",3].
        for (std::size_t from = 0, n = 0; from <= cells.size(); ++n) {
            const std::size_t semi = std::min(cells.find(';', from), cells.size());
            j += std::string(n ? "," : "") + numberOrString(cells.substr(from, semi - from));
            from = semi + 1;
        }
        j += "]}";
    }
    if (!table.empty())
        j += "]";
    const std::string stamp = config::dateSuffix(image.main); // " (dd.mm.yyyy hh:mm:ss)"
    // Only a suffix of exactly 22 characters is converted. substr(2, 19) drops " (" and ")", and
    // "dd.mm.yyyy hh:mm:ss" is reordered into "yyyy-mm-ddThh:mm:ss". Any other suffix leaves out
    // the timestamp key.
    if (stamp.size() == 22) {
        // ISO 8601 from dd.mm.yyyy hh:mm:ss.
        const std::string s = stamp.substr(2, 19);
        key("timestamp");
        j += jsonString(s.substr(6, 4) + "-" + s.substr(3, 2) + "-" + s.substr(0, 2) + "T" +
                        s.substr(11, 8));
    }
    return j + "}";
}

} // namespace kmxcfg
