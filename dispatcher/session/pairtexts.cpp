/*
 * Turns the pair tool's raw output into text lines, takes the parenthesised text of each line that
 * holds "CNCBUS", and reads the port number out of such a text. The three functions keep no state,
 * so they can be called in any order; the tool wrapper chains them as outputLines, then
 * pairDescriptions.
 */
#include "dispatcher/session/pairtexts.h"

#include <QRegularExpression>

namespace kmx::disp
{

QStringList pairDescriptions(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines) {
        if (!line.contains(QLatin1String("CNCBUS")))
            continue;
        const qsizetype open = line.indexOf('('); // -1: none, so the text starts at 0
        const qsizetype close = line.indexOf(')');
        // A ")" that comes before "(" gives a negative count and so an empty text: in "CNCBUS3 )
        // before (x)", close is 8 and open is 17, which gives a count of -10.
        const qsizetype count = close - open - 1;
        out << (close < 0 || count <= 0 ? QString() : line.mid(open + 1, count));
    }
    return out;
}

QString pairNumber(const QString& description)
{
    const QLatin1String marker("> COM");
    const qsizetype p = description.indexOf(marker);
    const qsizetype q = description.indexOf('S');
    if (p < 0 || q < 0)
        return {};
    // For "COM15 <-> COM15S", p is 6 and q is 15, so count is 15 - 6 - 5 = 4 and mid(11, 4) is
    // "15S" minus nothing after the first "S"... in fact the first "S" is at 15, giving mid(11, 4)
    // = "15" plus the characters up to it; an "S" before the marker, as in "S <-> COM3S", gives a
    // negative count and an empty result.
    const qsizetype count = q - p - marker.size();
    return count > 0 ? description.mid(p + marker.size(), count) : QString();
}

QStringList outputLines(const QByteArray& output)
{
    // Only the one empty element that a final line break leaves is removed; empty lines in the
    // middle stay.
    QStringList lines = QString::fromLocal8Bit(output).split(QRegularExpression("\r?\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace kmx::disp
