#include "dispatcher/session/answerreader.h"

#include <algorithm>

#include "common/dispatcher_records.h"

namespace kmx::disp
{

const std::vector<DispatcherMessage>& AnswerReader::feed(ByteView read)
{
    buffer_.assign(kept_.begin(), kept_.end());
    buffer_.insert(buffer_.end(), read.begin(), read.end());
    found_.clear();

    const ByteView sig = dispatcherSignature(DispatcherSide::Server);
    std::size_t keepFrom = buffer_.size();
    std::size_t off = 0;
    while (off < buffer_.size()) {
        const std::size_t left = buffer_.size() - off;
        const std::size_t n = std::min(left, sig.size());
        if (!std::equal(sig.begin(), sig.begin() + static_cast<std::ptrdiff_t>(n),
                        buffer_.begin() + static_cast<std::ptrdiff_t>(off))) {
            ++off;
            continue;
        }
        if (left < DispatcherHeader::kSize) {
            keepFrom = off; // the signature or the header itself is cut
            break;
        }
        const auto size = dispatcherAnswerSize(buffer_[off + DispatcherHeader::kCommandOffset]);
        if (!size) {
            ++off; // no answer of ours: the scan goes on at the next byte
            continue;
        }
        if (*size > left) {
            keepFrom = off; // completed from the next read
            break;
        }
        const ByteView bytes = ByteView(buffer_).subspan(off, *size);
        if (const auto header = DispatcherHeader::decode(bytes))
            found_.push_back({off, *header, bytes});
        // The whole answer is taken: texts inside a record (a modem's name or number
        // ending in "server") are never read as answers of their own.
        off += *size;
    }
    // The largest answer is the modem record; a start that far back cannot complete into
    // one answer, so it is given up.
    if (buffer_.size() - keepFrom >= ModemParamsRecord::kSize)
        keepFrom = buffer_.size();
    kept_.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(keepFrom), buffer_.end());
    return found_;
}

} // namespace kmx::disp
