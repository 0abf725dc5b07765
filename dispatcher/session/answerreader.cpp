#include "dispatcher/session/answerreader.h"

#include <algorithm>

#include "common/dispatcher_records.h"

namespace kmx::disp
{
namespace
{

// Where an answer starts whose bytes run past the end of `in`, from `from` on, or
// in.size() when none does.
std::size_t unfinishedAnswerStart(ByteView in, std::size_t from)
{
    const ByteView sig = dispatcherSignature(DispatcherSide::Server);
    for (std::size_t off = from; off < in.size(); ++off) {
        const std::size_t left = in.size() - off;
        const std::size_t n = std::min(left, sig.size());
        if (!std::equal(sig.begin(), sig.begin() + static_cast<std::ptrdiff_t>(n), &in[off]))
            continue;
        if (left < DispatcherHeader::kSize)
            return off; // the signature or the header itself is cut
        const auto size = dispatcherAnswerSize(in[off + DispatcherHeader::kCommandOffset]);
        if (size && *size > left)
            return off;
    }
    return in.size();
}

} // namespace

const std::vector<DispatcherMessage>& AnswerReader::feed(ByteView read)
{
    buffer_.assign(kept_.begin(), kept_.end());
    buffer_.insert(buffer_.end(), read.begin(), read.end());
    found_ = scanDispatcherMessages(buffer_, DispatcherSide::Server);

    // Keep the tail only from behind the last complete answer, so nothing is handled twice.
    std::size_t handledEnd = 0;
    for (const auto& m : found_)
        handledEnd = std::max(handledEnd, m.offset + m.bytes.size());
    std::size_t from = unfinishedAnswerStart(buffer_, handledEnd);
    // The largest answer is the modem record; a start that far back cannot complete into
    // one answer, so it is given up.
    if (buffer_.size() - from >= ModemParamsRecord::kSize)
        from = buffer_.size();
    kept_.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(from), buffer_.end());
    return found_;
}

} // namespace kmx::disp
