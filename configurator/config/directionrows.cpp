/*
 * Holds the direction rows and packs each one into its 4-byte main-block entry and back.
 */
#include "configurator/config/directionrows.h"

namespace kmx::config
{

std::array<std::uint8_t, 4> DirectionRow::entry() const
{
    // Example: process 3 and protocol 5 give 0x35. The protocol keeps only its low nibble, and a
    // process above 15 loses its high bits in the cast.
    return {static_cast<std::uint8_t>(source), static_cast<std::uint8_t>(destination),
            static_cast<std::uint8_t>(process * 16 + (protocol & 0x0F)), 0};
}

DirectionRow DirectionRow::fromEntry(const std::array<std::uint8_t, 4>& entry)
{
    DirectionRow r;
    r.source = entry[0];
    r.process = entry[2] >> 4;
    r.destination = entry[1];
    r.protocol = entry[2] & 0x0F;
    return r;
}

Expected<void> DirectionRows::addRow(const std::array<std::uint8_t, 4>& entry)
{
    // The limit counts every row, empty ones included.
    if (count() >= kDirectionRowsMax)
        return Failure{std::string(kNoResourceMessage)};
    rows_.push_back(DirectionRow::fromEntry(entry));
    return {};
}

Expected<void> DirectionRows::addEmptyRow()
{
    return addRow({0, 0, 0, 0});
}

void DirectionRows::removeRow(int i)
{
    if (i >= 0 && i < count())
        rows_.erase(rows_.begin() + i);
}

void DirectionRows::clear()
{
    rows_.clear();
}

} // namespace kmx::config
