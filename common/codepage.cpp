#include "codepage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace kmx
{
namespace
{

// One converter per direction and thread: iconv descriptors carry state.
class Converter
{
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts, replacing what cannot be converted by '?'. `skipBad` says how many input
    // bytes one bad character spans.
    template <typename SkipBad> std::string run(std::string_view in, SkipBad skipBad)
    {
        std::string out;
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            out.assign(in.size(), '?');
            return out;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.reserve(in.size() * 2);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char chunk[1024];
        while (srcLeft > 0) {
            char* dst = chunk;
            std::size_t dstLeft = sizeof chunk;
            std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(chunk, static_cast<std::size_t>(dst - chunk));
            if (r != static_cast<std::size_t>(-1))
                continue;
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: one bad character
            std::size_t n = std::min(srcLeft, skipBad(std::string_view(src, srcLeft)));
            src += n;
            srcLeft -= n;
            out.push_back('?');
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t cd_;
};

// Length of the UTF-8 sequence at the front of s, or 1 for a byte that starts none.
std::size_t utf8SequenceLength(std::string_view s)
{
    auto b = static_cast<unsigned char>(s[0]);
    std::size_t n = 1;
    if (b >= 0xF0 && b < 0xF8)
        n = 4;
    else if (b >= 0xE0)
        n = 3;
    else if (b >= 0xC0)
        n = 2;
    if (n > s.size())
        return 1;
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return 1;
    return n;
}

} // namespace

std::string utf8ToCp1251(std::string_view utf8)
{
    std::string out;
    appendUtf8As1251(out, utf8);
    return out;
}

void appendUtf8As1251(std::string& out, std::string_view utf8)
{
    // Russian text (every log line) is plain ASCII and the basic Cyrillic letters: mapped
    // here directly, as iconv would, without its per-call cost. Anything else goes to iconv.
    // The text never grows: it is written in place and cut to what was written.
    const std::size_t start = out.size();
    out.resize(start + utf8.size());
    char* w = out.data() + start;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            *w++ = static_cast<char>(c);
            ++i;
            continue;
        }
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0u;
        unsigned mapped = 0;
        if (c == 0xD0 && next >= 0x90 && next <= 0xBF)
            mapped = next + 0x30; // U+0410..U+043F: А..п
        else if (c == 0xD1 && next >= 0x80 && next <= 0x8F)
            mapped = next + 0x70; // U+0440..U+044F: р..я
        else if (c == 0xD0 && next == 0x81)
            mapped = 0xA8; // Ё
        else if (c == 0xD1 && next == 0x91)
            mapped = 0xB8; // ё
        if (mapped == 0) {
            thread_local Converter conv("WINDOWS-1251", "UTF-8");
            out.resize(start);
            out += conv.run(utf8, utf8SequenceLength);
            return;
        }
        *w++ = static_cast<char>(mapped);
        i += 2;
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
}

std::string cp1251ToUtf8(std::string_view cp1251)
{
    if (std::all_of(cp1251.begin(), cp1251.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(cp1251);
    thread_local Converter conv("UTF-8", "WINDOWS-1251");
    return conv.run(cp1251, [](std::string_view) { return std::size_t{1}; });
}

std::string readTextField(ByteView field)
{
    auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    std::string_view raw(reinterpret_cast<const char*>(field.data()),
                         static_cast<std::size_t>(end - field.begin()));
    return cp1251ToUtf8(raw);
}

void writeTextField(std::span<std::uint8_t> field, std::string_view utf8)
{
    if (field.empty())
        return;
    std::string bytes = utf8ToCp1251(utf8);
    std::size_t n = std::min(bytes.size(), field.size() - 1);
    std::memcpy(field.data(), bytes.data(), n);
    std::memset(field.data() + n, 0, field.size() - n);
}

} // namespace kmx
