/*
 * Turns a decoded monitoring record into the strings of the monitoring page.
 * readMonitoringCaptions loads the captions once per language. refreshMonitoring then picks
 * captions by fixed index and pairs each text with a control name, using runningTimeText,
 * inputText and entryValueText (which uses floatText) for the fields that need work. The Modbus
 * grid is filled only when the context carries a Modbus block, a configuration was exchanged and
 * polling is on; otherwise the grid stays unset. imeiFromLabel takes the IMEI back out of a
 * label's text.
 */
#include "monitoring_texts.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "configurator/config/modbuslayout.h"
#include "configurator/devicelink/device_texts.h"
#include "configurator/shell/lang/language_file.h"
#include "configurator/shell/lang/text_format.h"

namespace kmx::monitoring
{

namespace
{

constexpr std::uint8_t kInputFrequency = 2;
constexpr std::uint8_t kInputPulses = 3;
constexpr int kLastProfile = 5;
constexpr int kSignalMax = 31;

// Formats one double into a 64-byte stack buffer; used for the voltages, e.g. 3300 mV * 0.001 with
// "%.2f" gives "3.30".
std::string printf2(const char* format, double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

const char* onOff(bool on)
{
    return on ? "ON" : "OFF";
}

} // namespace

MonitoringCaptions readMonitoringCaptions(const LanguageFile& lang)
{
    MonitoringCaptions captions;
    // Captions 0 to 23 come from keys "Str0" to "Str23"; unlike the network time caption, they are
    // read without a default text.
    for (std::size_t i = 0; i < kNetTimeCaption; ++i)
        captions[i] = lang.GetString("Monitoring", "Str" + std::to_string(i));
    captions[kNetTimeCaption] = lang.GetString("Monitoring", "NetTime", "Время сети: ");
    return captions;
}

std::string runningTimeText(std::uint32_t seconds)
{
    // gmtime_r (POSIX) reads the seconds as a moment after the epoch, so months are calendar
    // months. For example, 90061 s is 1970-01-02 01:01:01, which gives "1d 1h 1min 1sec". 40 days
    // falls on 10 February, which gives "1m 9d 0sec".
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::string text;
    auto part = [&](int value, const char* unit) {
        if (value > 0)
            text += std::to_string(value) + unit;
    };
    // tm_year counts from 1900, so this gives whole years since 1970; tm_mday starts at 1, hence
    // the minus one for days.
    part(tm.tm_year + 1900 - 1970, "y ");
    part(tm.tm_mon, "m ");
    part(tm.tm_mday - 1, "d ");
    part(tm.tm_hour, "h ");
    part(tm.tm_min, "min ");
    return text + std::to_string(tm.tm_sec) + "sec";
}

std::string inputText(const MonitoringCaptions& captions, int input, std::uint8_t mode,
                      std::uint16_t value)
{
    // Caption 7 is used for mode 2, caption 6 for mode 3, and caption 5 for every other mode,
    // which shows the value divided by 1000 with two decimals.
    if (mode == kInputFrequency)
        return formatText(captions[7], {input}) + std::to_string(value);
    if (mode == kInputPulses)
        return formatText(captions[6], {input}) + std::to_string(value);
    return formatText(captions[5], {input}) + printf2("%.2f", value * 0.001);
}

std::string floatText(float value, char decimalSeparator)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    char buf[64];
    // "%.8e" keeps one digit before the point and eight after it. Parsing that text back rounds
    // the value, so 0.1f (0.1000000015) becomes 0.100000001 and then prints as "0.100000".
    std::snprintf(buf, sizeof buf, "%.8e", static_cast<double>(value)); // 9 significant digits
    const double rounded = std::strtod(buf, nullptr);
    // Large values switch to exponent form; for example, 1234567936.0f prints as "1.23456794E+09".
    if (std::fabs(rounded) >= 1e9)
        std::snprintf(buf, sizeof buf, "%.8E", rounded);
    else
        std::snprintf(buf, sizeof buf, "%.6f", rounded);
    std::string text = buf;
    // The separator is swapped in after formatting, so every '.' in the finished text becomes the
    // locale's separator.
    for (char& c : text)
        if (c == '.')
            c = decimalSeparator;
    return text;
}

std::optional<std::string> entryValueText(const ModbusEntry& e, char decimalSeparator)
{
    // The value bytes are read as little-endian, and the 16-bit kinds keep only the low two bytes.
    // For example, bytes FF FF 00 00 give -1 as signed 16-bit and 65535 as signed 32-bit.
    const std::uint32_t raw = getLe32(e.value.data());
    switch (e.kind()) {
    case ModbusEntry::Signed:
        return e.is16Bit() ? std::to_string(static_cast<std::int16_t>(raw))
                           : std::to_string(static_cast<std::int32_t>(raw));
    case ModbusEntry::Unsigned:
        return e.is16Bit() ? std::to_string(static_cast<std::uint16_t>(raw)) : std::to_string(raw);
    case ModbusEntry::Float:
        return floatText(std::bit_cast<float>(raw), decimalSeparator);
    // Hidden entries yield nothing, so their grid cell keeps the text it already shows.
    case ModbusEntry::Hidden:
        break;
    }
    return std::nullopt;
}

PageTexts refreshMonitoring(const MonitoringCaptions& captions, const MonitoringRecord& r,
                            const MonitoringContext& context)
{
    PageTexts page;
    auto show = [&](const char* control, std::string text) {
        page.texts.push_back({control, std::move(text)});
    };
    const auto& v = r.version;
    char version[64];
    // "%.4d" and "%.2d" pad with zeros; for example, version {1, 23, 5, 7} gives "1.0023.0005.07".
    std::snprintf(version, sizeof version, "%d.%.4d.%.4d.%.2d", v[0], v[1], v[2], v[3]);
    const std::string model = TypeDeviceToString(r.deviceType);

    show("LNumber", captions[1] + std::to_string(r.deviceId));
    show("LIMEIGSM", "IMEI: " + r.imei);
    show("LVer", captions[3] + version);
    show("LType", captions[0] + model);
    show("ComPortDeviceCaption", context.portName + ": " + model);
    show("IMEICLOUD", r.imei);
    show("LGSMreg", captions[11] + std::to_string(r.gsmState()));
    show("LGPRSreg", captions[13] + std::to_string(r.gprsState()));
    show("LCsq", captions[12] + std::to_string(r.signal));
    // Only the meter is clamped to 31; LCsq above shows the raw byte.
    page.signalMeter = std::min<int>(r.signal, kSignalMax);
    // The three connection states are passed, in order, as the three arguments of caption 14.
    show("Label42", formatText(captions[14], {onOff(r.connectionUp(0)), onOff(r.connectionUp(1)),
                                              onOff(r.connectionUp(2))}));
    show("WorkTime", captions[17] + runningTimeText(r.runningSeconds));
    show("LVext", captions[9] + printf2("%.2f", r.supplyMillivolts * 0.001));
    show("LTemp", captions[10] + std::to_string(r.temperature));
    show("LIN1", inputText(captions, 1, r.inputModes[0], r.inputs[0]));
    show("LIN2", inputText(captions, 2, r.inputModes[1], r.inputs[1]));
    // Profiles 0 to 5 map to captions 18 to 23; a larger profile adds no entry, so LCURRENTOP
    // keeps its old text.
    if (r.operatorProfile <= kLastProfile)
        show("LCURRENTOP", captions[18 + r.operatorProfile]);

    // Grid rows are read from the image's Modbus block, so the grid is built only when that block
    // is known and in use on this link.
    if (context.modbus && context.configExchanged && config::modbusPollingOn(*context.modbus)) {
        GridRows rows;
        for (std::size_t i = 0; i < kEntryCount; ++i) {
            // Row i of the configuration is paired with entry i of the record, so the slave and
            // register columns come from the image, not from the modem.
            const config::ModbusRowBytes row = config::modbusRowAt(*context.modbus, i);
            const ModbusEntry& e = r.entries[i];
            rows[i] = {std::to_string(row.slave), std::to_string(row.reg),
                       entryValueText(e, context.decimalSeparator), e.current() ? "Ok" : "--"};
        }
        page.grid = rows;
    }

    const NetworkTime& t = r.networkTime;
    char netTime[96];
    // Each field is zero-padded, so an all-zero record gives "0000/00/00,00:00:00".
    std::snprintf(netTime, sizeof netTime, "%.4d/%.2d/%.2d,%.2d:%.2d:%.2d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    page.netTime = captions[kNetTimeCaption] + netTime;
    return page;
}

std::string imeiFromLabel(const std::string& label)
{
    // For example, "IMEI: 123" gives "123".
    const auto at = label.find(": ");
    return at == std::string::npos ? label : label.substr(at + 2);
}

} // namespace kmx::monitoring
