/*
 * Reads version numbers out of published file names by plain digit scanning. leadingNumber takes
 * up to nine digits at a position and from returns a tail without throwing past the end.
 * firmwareBuildFromName reads three numbers at fixed places after fw; releaseVersionFromName
 * strips an .exe-style ending and hands the rest to parseDottedVersion; compareVersions orders the
 * resulting lists.
 */
#include "updatenames.h"

#include <string>

namespace kmx::updates
{

namespace
{

// The decimal number at the start of text (at most 9 digits, so it always fits).
std::optional<unsigned> leadingNumber(std::string_view text)
{
    unsigned v = 0;
    std::size_t n = 0;
    while (n < text.size() && n < 9 && text[n] >= '0' && text[n] <= '9')
        v = v * 10 + unsigned(text[n++] - '0');
    if (n == 0)
        return std::nullopt;
    return v;
}

std::string_view from(std::string_view text, std::size_t pos)
{
    // substr throws when pos is past the end; here that case yields an empty view, which
    // leadingNumber reports as no number.
    return pos < text.size() ? text.substr(pos) : std::string_view{};
}

} // namespace

std::optional<FirmwareBuild> firmwareBuildFromName(std::string_view name)
{
    const std::size_t fw = name.find("fw");
    if (fw == std::string_view::npos)
        return std::nullopt;
    // For KMX_fw3_0007.0013.bin, rest is w3_0007.0013.bin and the first number is 3; after the
    // underscore, 0007.0013.bin gives 7, and five characters on, 0013.bin gives 13.
    std::string_view rest = name.substr(fw + 1); // starts with the "w"
    const auto first = leadingNumber(from(rest, 1));
    const std::size_t underscore = rest.find('_');
    if (!first || underscore == std::string_view::npos)
        return std::nullopt;
    rest = rest.substr(underscore + 1);
    const auto second = leadingNumber(rest);
    // The third number is taken at a fixed offset without checking what stands between.
    const auto third = leadingNumber(from(rest, 5));
    if (!second || !third)
        return std::nullopt;
    return FirmwareBuild{*first, *second, *third};
}

std::optional<DottedVersion> parseDottedVersion(std::string_view text)
{
    DottedVersion v;
    std::size_t pos = 0;
    // At most eight parts are read; a run of more than nine digits ends the list there, so
    // leadingNumber below always gets one to nine digits and has a value.
    while (v.size() < 8) {
        std::size_t end = pos;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end == pos || end - pos > 9)
            break;
        v.push_back(*leadingNumber(text.substr(pos, end - pos)));
        // Anything but a dot after a number ends the list, so 1.0.0.10.run gives 1, 0, 0, 10.
        if (end >= text.size() || text[end] != '.')
            break;
        pos = end + 1;
    }
    if (v.empty())
        return std::nullopt;
    return v;
}

std::optional<DottedVersion> releaseVersionFromName(std::string_view name)
{
    const std::size_t v = name.find("_v");
    if (v == std::string_view::npos)
        return std::nullopt;
    std::string rest(name.substr(v + 2));
    // erase clamps the count at the end of the string: 1.0.0.9.exe becomes 1.0.0.9.
    if (const std::size_t e = rest.find(".e"); e != std::string::npos)
        rest.erase(e, 5);
    return parseDottedVersion(rest);
}

int compareVersions(const DottedVersion& a, const DottedVersion& b)
{
    // The shorter list is read as if padded with zeros.
    for (std::size_t i = 0; i < a.size() || i < b.size(); ++i) {
        const unsigned x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace kmx::updates
