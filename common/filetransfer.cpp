/*
 * Writes the "file#NAME#SIZE#" header and reads it incrementally, and checks names and keys taken
 * from received texts. parseFileHeader is meant to be called again as the buffer grows. It answers
 * Incomplete while more bytes could still make a valid header, Bad as soon as they cannot, and
 * Complete with the header's length, so the caller knows where the file's bytes start.
 */
#include "filetransfer.h"

namespace kmx::transfer
{

namespace
{
constexpr std::string_view kFileTag = "file#";
}

// Example: name "a.ini" with size 12 gives "file#a.ini#12#".
std::string fileHeader(std::string_view name, std::uint64_t size)
{
    std::string h(kFileTag);
    h += name;
    h += '#';
    h += std::to_string(size);
    h += '#';
    return h;
}

std::optional<std::uint64_t> parseDecimal(std::string_view text)
{
    // The largest 64-bit value has 20 decimal digits, so longer text cannot fit.
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying: v*10+digit overflows exactly when v exceeds (max-digit)/10.
        // So a 20-digit text above 18446744073709551615 is refused here.
        if (v > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

HeaderParse parseFileHeader(std::string_view data, std::uint64_t maxSize)
{
    HeaderParse r;
    auto bad = [&](std::string why) {
        r.state = HeaderState::Bad;
        r.problem = std::move(why);
        return r;
    };
    const std::string_view prefix = data.substr(0, kFileTag.size());
    // Only as many bytes as have arrived are compared, so "fi" is a valid beginning while "fx" is
    // bad at once.
    if (prefix != kFileTag.substr(0, prefix.size()))
        return bad("not a file header");
    // Fewer than five bytes, all matching so far: the header is still incomplete.
    if (prefix.size() < kFileTag.size())
        return r;
    const std::size_t nameEnd = data.find('#', kFileTag.size());
    const std::size_t sizeEnd =
        nameEnd == std::string_view::npos ? nameEnd : data.find('#', nameEnd + 1);
    if (sizeEnd == std::string_view::npos) {
        // A header that has reached kMaxHeaderLength (282) bytes without its closing "#" can never
        // become valid.
        if (data.size() >= kMaxHeaderLength)
            return bad("header without its end");
        if (nameEnd != std::string_view::npos) {
            // Only digits may follow the name: anything else is bad at once.
            for (char c : data.substr(nameEnd + 1))
                if (c < '0' || c > '9')
                    return bad("size is not a decimal number");
        }
        return r;
    }
    // The header, including its final "#", is sizeEnd+1 bytes long. Beyond 282 it is refused even
    // though complete.
    if (sizeEnd + 1 > kMaxHeaderLength)
        return bad("header too long");
    // The name is taken as sent and may be empty; isPlainName is a separate check.
    r.header.name = std::string(data.substr(kFileTag.size(), nameEnd - kFileTag.size()));
    const auto size = parseDecimal(data.substr(nameEnd + 1, sizeEnd - nameEnd - 1));
    if (!size)
        return bad("size is not a decimal number");
    if (*size > maxSize)
        return bad("size " + std::to_string(*size) + " above the limit of " +
                   std::to_string(maxSize) + " bytes");
    r.header.size = *size;
    r.header.length = sizeEnd + 1;
    r.state = HeaderState::Complete;
    return r;
}

std::optional<std::string_view> firstField(std::string_view data)
{
    const std::size_t p = data.find('#');
    if (p == std::string_view::npos)
        return std::nullopt;
    return data.substr(0, p);
}

bool isPlainName(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameLength)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

bool isImeiKey(std::string_view key)
{
    if (key.empty() || key.size() > 15)
        return false;
    for (char c : key)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace kmx::transfer
