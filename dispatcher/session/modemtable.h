#pragma once
// The texts of the modem table: row 0 holds the column titles, row r the modem with index
// r - 1 of the server's list. The window's grid shows it; kmxdisp prints it.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

#include "common/dispatcher_records.h"

namespace kmx::disp
{

class ModemTable
{
public:
    static constexpr int kColumns = 14;
    static constexpr int kInitialRows = 10;
    enum Column {
        Imei = 1,
        Type,
        Name,
        Serial,
        Number1,
        Number2,
        TcpPort,
        ComPort,
        ToModem,
        RemoteIp,
        Csq,
        State,
        LastMessage,
    };
    static const std::array<const char*, kColumns> kTitles;
    static const std::array<int, kColumns> kWidths; // pixels

    ModemTable();

    int rowCount() const { return static_cast<int>(rows_.size()); }
    // Rows kept keep their texts; new rows are empty.
    void setRowCount(int rows);
    bool isDataRow(int row) const { return row > 0 && row < rowCount(); }
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString& text);
    void setTitles();

    // Columns 1 to 9 from the record, 10 to 13 emptied. Rows outside the data rows are
    // left alone.
    void fillParams(int row, const ModemParamsRecord& record);
    // Columns 10 to 13 from the record.
    void fillState(int row, const ModemStateRecord& record);
    void clearState(int row);

    // The first data row holding this IMEI, or -1.
    int findImei(const QString& imei) const;
    // What the forwarding list offers for `row`: an empty entry, then the IMEI of every
    // other data row whose IMEI is not empty, in row order.
    QStringList forwardingChoices(int row) const;
    // The entry of forwardingChoices(row) equal to column 9 of `row`, or -1 when none is.
    int currentForwardingChoice(int row) const;

    // A last-packet time as shown in column 13: the seconds since 1970 taken as unsigned
    // and shown as they are, without any time-zone conversion (the server counts in its
    // local time).
    static QString lastMessageText(std::int32_t seconds);

private:
    std::vector<std::array<QString, kColumns>> rows_;
};

} // namespace kmx::disp
