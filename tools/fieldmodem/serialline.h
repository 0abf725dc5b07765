#pragma once
// Line settings of the device a field modem fronts: speed and parity, always 8 data bits
// and one stop bit, as the command line gives them (--baud N, --parity none|even|odd).
#include <string>

#include "common/expected.h"

namespace kmx
{

struct SerialLine {
    enum class Parity { None, Even, Odd };
    int baud = 9600;
    Parity parity = Parity::None;

    // "9600 8N1", as serial tools print a line.
    std::string text() const;
};

Expected<SerialLine> parseSerialLine(const std::string& baud, const std::string& parity);

} // namespace kmx
