#pragma once
// Windows-1251 at the edges, UTF-8 inside. Every 8-bit text on the wire or on disk
// (frames, images, records, ini and language files, log lines) goes through here.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bytes.h"

namespace kmx
{

// A character Windows-1251 cannot hold, or a broken UTF-8 sequence, becomes '?'.
std::string utf8ToCp1251(std::string_view utf8);
// The same, appended to out (the log builds its lines in place).
void appendUtf8As1251(std::string& out, std::string_view utf8);
// A byte that Windows-1251 leaves undefined (0x98) becomes '?'.
std::string cp1251ToUtf8(std::string_view cp1251);

// A fixed text field of n bytes: the text ends at its first zero byte or at the field's end.
std::string readTextField(ByteView field);
// Puts at most n - 1 characters, a zero and zero padding into the field.
void writeTextField(std::span<std::uint8_t> field, std::string_view utf8);

} // namespace kmx
