#pragma once
// The texts in which the update and configuration servers and the configurator pass whole
// files: a file travels as the header "file#" NAME "#" SIZE "#" (SIZE in decimal) followed
// by exactly SIZE bytes. The same header goes both ways (a configuration upload, a
// configuration or update download), so it is written and read here only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kmx::transfer
{

// A configuration file never exceeds this; firmware images and configurator releases
// stay below the second bound.
inline constexpr std::uint64_t kMaxConfigFileSize = 66048;
inline constexpr std::uint64_t kMaxUpdateFileSize = 16u * 1024 * 1024;
// The longest name a header carries; a header longer than kMaxHeaderLength is refused.
inline constexpr std::size_t kMaxNameLength = 255;
inline constexpr std::size_t kMaxHeaderLength = 5 + kMaxNameLength + 1 + 20 + 1;

std::string fileHeader(std::string_view name, std::uint64_t size);

struct FileHeader {
    std::string name;
    std::uint64_t size = 0;
    std::size_t length = 0; // bytes of the header itself; the file's bytes follow
};

enum class HeaderState { Incomplete, Bad, Complete };

struct HeaderParse {
    HeaderState state = HeaderState::Incomplete;
    FileHeader header;
    std::string problem; // why a header is bad, for messages and logs
};

// Reads a header at the start of data, which must begin with "file#". A size that is not
// plain decimal digits or is above maxSize, and a header that has not ended within
// kMaxHeaderLength bytes, are bad: nothing is received for them.
HeaderParse parseFileHeader(std::string_view data, std::uint64_t maxSize);

// The text before the first "#", or nothing while no "#" has arrived.
std::optional<std::string_view> firstField(std::string_view data);

// A name that can only mean a file directly inside one folder: not empty, not "." or "..",
// no "/", "\", ":" and no control characters, at most kMaxNameLength bytes.
bool isPlainName(std::string_view name);

// The key of a stored configuration: a modem's IMEI, 1 to 15 ASCII digits.
bool isImeiKey(std::string_view key);

// Decimal digits only (no sign, no spaces), at most 20 of them, below 2^64.
std::optional<std::uint64_t> parseDecimal(std::string_view text);

} // namespace kmx::transfer
