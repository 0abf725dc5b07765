#pragma once
// The server's answers in the bytes of successive reads. Each read is scanned for
// "server" and its zero; where an answer of a known code starts, its whole length is
// taken as that answer and the scan goes on behind it (so nothing inside a record is
// taken for an answer), elsewhere it goes on at the next byte. Every complete answer is
// handed out in order. An answer whose beginning arrived but whose end is still on the way (TCP may
// cut anywhere) is kept and completed from the next read instead of being lost; at most
// one answer's worth of bytes is kept.
#include <vector>

#include "common/bytes.h"
#include "common/dispatcher_scanner.h"

namespace kmx::disp
{

class AnswerReader
{
public:
    // The complete answers found; their views stay valid until the next call.
    const std::vector<DispatcherMessage>& feed(ByteView read);
    std::size_t keptBytes() const { return kept_.size(); }
    void clear() { kept_.clear(); }

private:
    Bytes buffer_;
    Bytes kept_;
    std::vector<DispatcherMessage> found_;
};

} // namespace kmx::disp
