#pragma once
// Finding dispatcher messages in the bytes of one read. Every offset is tried for the
// sender's signature with its zero byte; each hit starts one message whose size follows
// from its command code. A message whose code has no meaning for the receiver, or whose
// bytes do not all lie within the read, is skipped; nothing is carried over to the next
// read. After a hit the scan goes on at the next byte, not behind the message.
#include <cstddef>
#include <optional>
#include <vector>

#include "bytes.h"
#include "dispatcher_header.h"

namespace kmx
{

// Size of a request with this code, or nothing for codes the server ignores (3, 4, 7, 12+).
std::optional<std::size_t> dispatcherRequestSize(std::uint8_t command);
// Size of an answer with this code, or nothing for codes a dispatcher ignores.
std::optional<std::size_t> dispatcherAnswerSize(std::uint8_t command);

struct DispatcherMessage {
    std::size_t offset = 0; // where the message starts in the read
    DispatcherHeader header;
    ByteView bytes; // the whole message, header included; a view into the read
};

// Messages sent by `sender` in `read`, in order. The views point into `read`.
std::vector<DispatcherMessage> scanDispatcherMessages(ByteView read, DispatcherSide sender);

} // namespace kmx
