#pragma once
// Byte strings for tests: written out as numbers, joined, laid out at offsets, and read
// from or written to files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "common/bytes.h"
#include "common/tests/tempdir.h"

namespace kmx::test
{

// hex({0x43, 0x56, 'd'}): the bytes as written.
inline Bytes hex(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// `size` zero bytes with `parts` laid in at their offsets.
inline Bytes layout(std::size_t size, std::initializer_list<std::pair<std::size_t, Bytes>> parts)
{
    Bytes out(size, 0);
    for (const auto& [offset, bytes] : parts)
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    return out;
}

inline Bytes readBytes(const std::string& path)
{
    const std::string s = readFile(path);
    return Bytes(s.begin(), s.end());
}

inline void writeBytes(const std::string& path, const Bytes& b)
{
    writeFile(path, std::string(b.begin(), b.end()));
}

} // namespace kmx::test
