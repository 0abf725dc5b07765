/*
 * Parses and prints the line settings given by --baud and --parity. Data bits and stop bits are
 * fixed at 8 and 1, so text() for 9600 bit/s with even parity reads "9600 8E1".
 */
#include "serialline.h"

#include <charconv>

namespace kmx
{

namespace
{

// From the slowest line a terminal driver offers to the fastest USB adapters.
constexpr int kMinBaud = 50;
constexpr int kMaxBaud = 4000000;

} // namespace

std::string SerialLine::text() const
{
    const char p = parity == Parity::Even ? 'E' : parity == Parity::Odd ? 'O' : 'N';
    return std::to_string(baud) + " 8" + p + "1";
}

Expected<SerialLine> parseSerialLine(const std::string& baud, const std::string& parity)
{
    SerialLine line;
    const char* end = baud.data() + baud.size();
    const auto [rest, ec] = std::from_chars(baud.data(), end, line.baud);
    // from_chars must consume the whole string and does not skip signs or spaces, so "9600x",
    // "+9600", " 9600" and out-of-range numbers all fail, as does empty input.
    if (baud.empty() || ec != std::errc() || rest != end || line.baud < kMinBaud ||
        line.baud > kMaxBaud)
        return Expected<SerialLine>::failure("bad --baud \"" + baud + "\": a number from " +
                                             std::to_string(kMinBaud) + " to " +
                                             std::to_string(kMaxBaud));
    // Matching is case-sensitive: "EVEN" is rejected.
    if (parity == "none")
        line.parity = SerialLine::Parity::None;
    else if (parity == "even")
        line.parity = SerialLine::Parity::Even;
    else if (parity == "odd")
        line.parity = SerialLine::Parity::Odd;
    else
        return Expected<SerialLine>::failure("bad --parity \"" + parity + "\": none, even or odd");
    return line;
}

} // namespace kmx
