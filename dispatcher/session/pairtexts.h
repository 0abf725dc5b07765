#pragma once
// Reading the pair tool's output. A pair is described by the text between the first "("
// and the first ")" of a line that contains "CNCBUS"; a pair COMN / COMNS has "> COM",
// then N, then "S" in its description.
#include <QString>
#include <QStringList>

namespace kmx::disp
{

// The description of every "CNCBUS" line, in order. A line without ")", or whose first
// ")" comes before its first "(", gives an empty text; a ")" without "(" gives the text
// from the line's start up to it.
QStringList pairDescriptions(const QStringList& lines);

// N of a description: the characters after the first "> COM" up to the first "S" of the
// text; empty when there is no "> COM" or nothing lies between.
QString pairNumber(const QString& description);

// The tool's output split at its line breaks (CR LF or LF), without a last empty line.
QStringList outputLines(const QByteArray& output);

} // namespace kmx::disp
