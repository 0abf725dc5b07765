/*
 * Holds the grid's texts as a vector of fixed 14-cell rows, with row 0 for the titles. Every
 * accessor checks bounds: it returns empty for a cell outside the table, or ignores a write to
 * one. The fill methods write a row's parameter or state columns from the server's records, and
 * the forwarding helpers list the IMEIs of the other data rows.
 */
#include "dispatcher/session/modemtable.h"

#include <QDateTime>

namespace kmx::disp
{

const std::array<const char*, ModemTable::kColumns> ModemTable::kTitles = {
    "",        "IMEI",    "Type",     "Name",      "Serial", "Number1", "Number2",
    "TCPport", "COMport", "To modem", "Remote IP", "CSQ",    "State",   "Last message"};
const std::array<int, ModemTable::kColumns> ModemTable::kWidths = {30, 97, 52,  62, 58, 58, 63,
                                                                   55, 53, 110, 64, 66, 66, 70};

ModemTable::ModemTable()
{
    setRowCount(kInitialRows);
}

void ModemTable::setRowCount(int rows)
{
    // At least one row is always kept, so row 0 exists for setTitles, which indexes it without a
    // check.
    rows_.resize(static_cast<std::size_t>(std::max(rows, 1)));
}

void ModemTable::setTitles()
{
    for (int c = 0; c < kColumns; ++c)
        rows_[0][static_cast<std::size_t>(c)] =
            QString::fromLatin1(kTitles[static_cast<std::size_t>(c)]);
}

QString ModemTable::cell(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns)
        return {};
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void ModemTable::setCell(int row, int column, const QString& text)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns)
        return;
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
}

void ModemTable::fillParams(int row, const ModemParamsRecord& r)
{
    if (!isDataRow(row))
        return;
    setCell(row, Imei, QString::fromStdString(r.imei));
    setCell(row, Type, QString::fromStdString(r.type));
    setCell(row, Name, QString::fromStdString(r.name));
    setCell(row, Serial, QString::number(r.serial));
    setCell(row, Number1, QString::fromStdString(r.number1));
    setCell(row, Number2, QString::fromStdString(r.number2));
    setCell(row, TcpPort, QString::number(r.tcpPort));
    setCell(row, ComPort, QString::number(r.comPort));
    setCell(row, ToModem, QString::fromStdString(r.toModem));
    // A row refilled with parameters loses the state columns of whatever it held before, until a
    // state answer fills them again.
    clearState(row);
}

void ModemTable::fillState(int row, const ModemStateRecord& r)
{
    if (!isDataRow(row))
        return;
    setCell(row, RemoteIp, QString::fromStdString(r.remoteAddress));
    setCell(row, Csq, QString::number(r.signalQuality));
    setCell(row, State, QString::number(r.identified));
    setCell(row, LastMessage, lastMessageText(r.lastPacketTime));
}

void ModemTable::clearState(int row)
{
    if (!isDataRow(row))
        return;
    for (int c = RemoteIp; c <= LastMessage; ++c)
        setCell(row, c, {});
}

int ModemTable::findImei(const QString& imei) const
{
    for (int r = 1; r < rowCount(); ++r)
        if (!imei.isEmpty() && cell(r, Imei) == imei)
            return r;
    return -1;
}

QStringList ModemTable::forwardingChoices(int row) const
{
    QStringList out{QString()};
    for (int r = 1; r < rowCount(); ++r)
        if (r != row && !cell(r, Imei).isEmpty())
            out << cell(r, Imei);
    return out;
}

int ModemTable::currentForwardingChoice(int row) const
{
    // An empty column 9 matches the leading empty entry and gives 0; an IMEI that is not offered,
    // such as the row's own, gives -1.
    return static_cast<int>(forwardingChoices(row).indexOf(cell(row, ToModem)));
}

QString ModemTable::lastMessageText(std::int32_t seconds)
{
    // Going through uint32 maps a negative count above 2^31: -1 shows as 4294967295 seconds, which
    // falls in the year 2106.
    const auto t = static_cast<qint64>(static_cast<std::uint32_t>(seconds));
    return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString("yyyy.MM.dd hh:mm:ss");
}

} // namespace kmx::disp
