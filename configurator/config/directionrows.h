#pragma once
// The direction rows of the "Направления" page, in display order: up to 24, each four
// list indexes. Item texts come from the language file ("SrcDestList" for source and
// destination, "ProcessList", "ProtocolList"); only the indexes live here.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "configurator/config/paraminfo.h"

namespace kmx::config
{

struct DirectionRow {
    int source = 0; // 0: the row holds no direction
    int process = 0;
    int destination = 0;
    int protocol = 0;

    // Source index 0 hides the process, destination and protocol lists and captions.
    bool detailsVisible() const { return source != 0; }
    // Direction entry of the main block: source, destination, process * 16 + (protocol
    // AND 0x0F), 0.
    std::array<std::uint8_t, 4> entry() const;
    static DirectionRow fromEntry(const std::array<std::uint8_t, 4>& entry);

    bool operator==(const DirectionRow&) const = default;
};

class DirectionRows
{
public:
    int count() const { return static_cast<int>(rows_.size()); }
    const std::vector<DirectionRow>& rows() const { return rows_; }
    DirectionRow& operator[](int i) { return rows_.at(static_cast<std::size_t>(i)); }
    const DirectionRow& operator[](int i) const { return rows_.at(static_cast<std::size_t>(i)); }

    // Appends a row selected from entry. When 24 rows exist nothing is added and the
    // error is the message to show ("Нет ресурса!").
    Expected<void> addRow(const std::array<std::uint8_t, 4>& entry);
    // The add button: a new empty row, as addRow.
    Expected<void> addEmptyRow();
    // The delete label of row i (0-based); out of range does nothing.
    void removeRow(int i);
    void clear();

    bool operator==(const DirectionRows&) const = default;

private:
    std::vector<DirectionRow> rows_;
};

inline constexpr std::string_view kNoResourceMessage = "Нет ресурса!";

} // namespace kmx::config
