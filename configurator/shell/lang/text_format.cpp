/*
 * formatText walks the format once. It copies plain characters, turns %% into %, and for each
 * recognised specification parses the flags, width and precision into a Conversion. It then takes
 * the next argument in order and hands both to convert, which builds the text for that type and
 * lets pad apply the width. Only recognised conversions use up an argument, so "%n" takes none.
 */
#include "text_format.h"

#include <algorithm>
#include <cstdio>

namespace kmx
{
namespace
{

// The same cap applies to width and precision. It is applied while the digits are read, so neither
// value can exceed 64 whatever the file holds.
constexpr int kMaxWidth = 64;

struct Conversion {
    bool left = false;
    bool zero = false;
    int width = 0;
    // -1 means no precision was written; "%.d" sets it to 0.
    int precision = -1;
};

// A missing argument or a string reads as 0; a double is truncated toward zero.
long long asInteger(const FormatArg* a)
{
    if (!a)
        return 0;
    if (auto v = std::get_if<long long>(a))
        return *v;
    if (auto d = std::get_if<double>(a))
        return static_cast<long long>(*d);
    return 0;
}

double asDouble(const FormatArg* a)
{
    if (!a)
        return 0;
    if (auto d = std::get_if<double>(a))
        return *d;
    if (auto v = std::get_if<long long>(a))
        return static_cast<double>(*v);
    return 0;
}

std::string asText(const FormatArg* a)
{
    if (!a)
        return {};
    if (auto s = std::get_if<std::string>(a))
        return *s;
    if (auto v = std::get_if<long long>(a))
        return std::to_string(*v);
    // Only a double can reach this point, since null, string and long long have all returned
    // above.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", std::get<double>(*a));
    return buf;
}

// A body already as wide as the width is returned unchanged. Zeros go after a leading minus, so
// "-42" padded to width 5 becomes "-0042".
std::string pad(std::string body, const Conversion& s, bool numeric)
{
    if (static_cast<int>(body.size()) >= s.width)
        return body;
    const std::size_t n = static_cast<std::size_t>(s.width) - body.size();
    if (s.left)
        return body + std::string(n, ' ');
    if (s.zero && numeric) {
        const std::size_t sign = (!body.empty() && body[0] == '-') ? 1 : 0;
        return body.insert(sign, n, '0');
    }
    return std::string(n, ' ') + body;
}

std::string convert(char type, const Conversion& s, const FormatArg* a)
{
    char buf[96];
    switch (type) {
    case 'd': {
        long long v = asInteger(a);
        // -(v + 1) + 1ULL takes the magnitude without negating v itself. For the lowest long long,
        // -(v + 1) is the highest long long, and adding 1 as unsigned gives 9223372036854775808.
        std::string digits =
            std::to_string(v < 0 ? -(v + 1) + 1ULL : static_cast<unsigned long long>(v));
        if (s.precision > static_cast<int>(digits.size()))
            digits.insert(0, static_cast<std::size_t>(s.precision) - digits.size(), '0');
        // The zero flag counts only when no precision is given, so "%05d" pads with zeros but
        // "%05.3d" pads with blanks.
        return pad((v < 0 ? "-" : "") + digits, s, s.precision < 0);
    }
    case 'u':
    case 'x':
    case 'X': {
        // Negative values wrap to 64 bits, so "%u" of -1 prints 18446744073709551615.
        const auto v = static_cast<unsigned long long>(asInteger(a));
        std::snprintf(buf, sizeof buf, type == 'u' ? "%llu" : (type == 'x' ? "%llx" : "%llX"), v);
        std::string digits = buf;
        if (s.precision > static_cast<int>(digits.size()))
            digits.insert(0, static_cast<std::size_t>(s.precision) - digits.size(), '0');
        return pad(digits, s, s.precision < 0);
    }
    case 'f':
        // With no precision written, two decimals are used, not printf's six.
        std::snprintf(buf, sizeof buf, "%.*f", s.precision < 0 ? 2 : s.precision, asDouble(a));
        return pad(buf, s, true);
    case 's': {
        std::string t = asText(a);
        if (s.precision >= 0 && static_cast<int>(t.size()) > s.precision)
            t.resize(static_cast<std::size_t>(s.precision));
        return pad(t, s, false);
    }
    }
    return {};
}

} // namespace

std::string formatText(std::string_view format, const std::vector<FormatArg>& args)
{
    std::string out;
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        // %% is checked before any flags are read, so "%%d" prints "%d" and takes no argument.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        Conversion s;
        std::size_t j = i + 1;
        for (; j < format.size() && (format[j] == '-' || format[j] == '0'); ++j)
            (format[j] == '-' ? s.left : s.zero) = true;
        for (; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j)
            s.width = std::min(kMaxWidth, s.width * 10 + (format[j] - '0'));
        if (j < format.size() && format[j] == '.') {
            s.precision = 0;
            for (++j; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j)
                s.precision = std::min(kMaxWidth, s.precision * 10 + (format[j] - '0'));
        }
        const char type = j < format.size() ? format[j] : '\0';
        if (type != 'd' && type != 'u' && type != 'x' && type != 'X' && type != 's' &&
            type != 'f') {
            // Only the '%' is written here, and scanning resumes at the next character, so any
            // flags and digits after it are copied as ordinary text.
            out += c; // not a conversion we know: keep the text as written
            ++i;
            continue;
        }
        const FormatArg* arg = next < args.size() ? &args[next] : nullptr;
        // next keeps advancing past args.size(), so every later conversion also gets null and
        // reads as 0 or empty.
        ++next;
        out += convert(type, s, arg);
        i = j + 1;
    }
    return out;
}

} // namespace kmx
