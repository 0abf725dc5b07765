#pragma once
// The analyzer table LOGICGRID: data rows 1..10, five text cells each.
//   0 operation index in decimal   1 text of that operation   2..4 parameters 1..3
// The operation texts come from the "LogicAction" list of the language file; the window
// hands them over with setOperationItems() whenever a language is applied.
#include <array>
#include <string>
#include <vector>

#include "common/expected.h"
#include "configurator/config/paraminfo.h"
#include "configurator/config/textgrid.h"

namespace kmx::config
{

class AnalyzerTable : public TextGrid<kAnalyzerRows, kAnalyzerColumns>
{
public:
    AnalyzerTable(); // out of line: keeps the compiler from evaluating the tables as constants

    // Dragging a row to another position.
    void moveRow(int from, int to);

    // The operation chosen in the list over column 1 of row: index 0 empties the row;
    // any other sets column 0 to the index and column 1 to the item's text.
    void selectOperation(int row, int index);
    // Selection of the operation list when it is placed over column 1 of row: the number
    // in column 0, 0 when it is empty, or the conversion error.
    Expected<int> operationSelection(int row) const;

    void setOperationItems(std::vector<std::string> items) { operations_ = std::move(items); }
    const std::vector<std::string>& operationItems() const { return operations_; }
    // Text of operation index, empty when the list has no such item.
    std::string operationText(int index) const;

    // Tables compare by their cells only.
    bool operator==(const AnalyzerTable& other) const { return rows_ == other.rows_; }

private:
    std::vector<std::string> operations_;
};

} // namespace kmx::config
