/*
 * Collapses runs of identical lines: write sends the first line to out and only counts its copies,
 * and a different line or end first flushes that count through countLine.
 */
#include "repeatedline.h"

namespace kmx
{

std::string RepeatedLine::countLine(const std::string& line, std::uint64_t repeats)
{
    return line + " (повторов: " + std::to_string(repeats) + ")";
}

void RepeatedLine::write(const std::string& line, const Write& out)
{
    if (inRun_ && line == last_) {
        ++repeats_;
        return;
    }
    end(out);
    out(line);
    last_ = line;
    inRun_ = true;
}

void RepeatedLine::end(const Write& out)
{
    if (inRun_ && repeats_ > 0)
        out(countLine(last_, repeats_));
    last_.clear();
    inRun_ = false;
    repeats_ = 0;
}

} // namespace kmx
