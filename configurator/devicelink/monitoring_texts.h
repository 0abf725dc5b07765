#pragma once
// The texts of the monitoring page, made from the monitoring record: every label in the
// order the page is redrawn, the running-time breakdown, the inputs by their mode and the
// rows of the Modbus value grid. Pure: the window only puts the texts into its controls.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "configurator/config/configimage.h"
#include "configurator/devicelink/monitoring_record.h"

namespace kmx
{
class LanguageFile;
}

namespace kmx::monitoring
{

// "1d 1h 1min 1sec": the running time taken as a moment after 1970-01-01 00:00:00 UTC,
// years, months, days, hours and minutes shown when above zero, seconds always.
std::string runningTimeText(std::uint32_t seconds);

// The 24 entries "Str0" to "Str23" of the section "Monitoring" in the current language,
// then the caption of the network time ("NetTime", "Время сети: " when missing), read once
// per language (the labels are redrawn twice a second).
inline constexpr std::size_t kNetTimeCaption = 24;
inline constexpr std::size_t kCaptionCount = 25;
using MonitoringCaptions = std::array<std::string, kCaptionCount>;
MonitoringCaptions readMonitoringCaptions(const LanguageFile& lang);

// An input's label: a frequency (mode 2) or a pulse count (mode 3) in decimal, else a
// voltage in volts from millivolts.
std::string inputText(const MonitoringCaptions& captions, int input, std::uint8_t mode,
                      std::uint16_t value);

// A float in fixed notation with 6 decimals, rounded to 9 significant digits first, and
// `decimalSeparator` for the point. Values of 10 digits and more before the point are
// shown in exponent form.
std::string floatText(float value, char decimalSeparator);

// The grid's value text of an entry; nothing for the kind the grid does not show.
std::optional<std::string> entryValueText(const ModbusEntry& entry, char decimalSeparator);

// One row of the grid ModDataGrid (columns 1 to 4; column 0 keeps its row number).
struct GridRow {
    std::string address;              // slave address of the Modbus row
    std::string reg;                  // register of the Modbus row
    std::optional<std::string> value; // nothing: the cell keeps what it shows
    std::string current;              // "Ok" or "--"

    bool operator==(const GridRow&) const = default;
};
using GridRows = std::array<GridRow, kEntryCount>;

// The text of one control of the page, by the control's name.
struct ControlText {
    std::string control;
    std::string text;

    bool operator==(const ControlText&) const = default;
};

// Everything one record shows, in the order the page is redrawn.
struct PageTexts {
    // LNumber, LIMEIGSM, LVer, LType, ComPortDeviceCaption, IMEICLOUD, LGSMreg, LGPRSreg,
    // LCsq, Label42, WorkTime, LVext, LTemp, LIN1, LIN2, LCURRENTOP (left out for a
    // profile above 5: the label keeps its text).
    std::vector<ControlText> texts;
    int signalMeter = 0;          // GSM_CSQ (0 to 31), after LCsq
    std::optional<GridRows> grid; // after the labels; nothing: the grid is left as it is
    std::string netTime;          // NetTime, last
};

struct MonitoringContext {
    std::string portName;                  // for the status caption
    const config::Block* modbus = nullptr; // the current Modbus block of the image
    bool configExchanged = false;          // a configuration was read or written on this link
    char decimalSeparator = '.';           // the locale's, for float values of the grid
};

PageTexts refreshMonitoring(const MonitoringCaptions& captions, const MonitoringRecord& record,
                            const MonitoringContext& context);

// The IMEI of the label LIMEIGSM: everything after the first ": " (the whole text when
// there is none).
std::string imeiFromLabel(const std::string& label);

} // namespace kmx::monitoring
