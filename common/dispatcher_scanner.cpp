/*
 * Finds one sender's messages in a single read buffer. Each match of the sender's signature is a
 * candidate start. The command byte at DispatcherHeader::kCommandOffset picks a fixed size from
 * the request or answer table. The candidate is kept only when that many bytes remain and its
 * header decodes. The two size tables are the only link to the record structs, and each entry is
 * that struct's kSize. Results are views into the caller's buffer, so they live no longer than it.
 */
#include "dispatcher_scanner.h"

#include <algorithm>

#include "dispatcher_records.h"

namespace kmx
{

// Request sizes by command code. Status, and any byte that matches no case, give nothing, so the
// scanner skips a hit carrying such a code.
std::optional<std::size_t> dispatcherRequestSize(std::uint8_t command)
{
    switch (static_cast<DispatcherCommand>(command)) {
    case DispatcherCommand::Authenticate:
        return AuthenticateRequest::kSize;
    case DispatcherCommand::GetModemCount:
    case DispatcherCommand::GetModemParams:
        return DispatcherWordMessage::kSize;
    case DispatcherCommand::GetMaxConnections:
    case DispatcherCommand::GetActiveConnections:
    case DispatcherCommand::GetServerParams:
        return DispatcherShortMessage::kSize;
    case DispatcherCommand::GetModemState:
        return ModemStateRequest::kSize;
    case DispatcherCommand::SetModemParams:
        return ModemParamsRecord::kSize;
    case DispatcherCommand::SetServerParams:
        return ServerParamsRecord::kSize;
    case DispatcherCommand::Status:
        break;
    }
    return std::nullopt;
}

// Answer sizes by command code. Authenticate and GetActiveConnections have no answer size here, so
// a dispatcher's scan skips them.
std::optional<std::size_t> dispatcherAnswerSize(std::uint8_t command)
{
    switch (static_cast<DispatcherCommand>(command)) {
    case DispatcherCommand::Status:
    case DispatcherCommand::SetServerParams:
        return DispatcherShortMessage::kSize;
    case DispatcherCommand::GetModemCount:
    case DispatcherCommand::GetMaxConnections:
    case DispatcherCommand::SetModemParams:
        return DispatcherWordMessage::kSize;
    case DispatcherCommand::GetModemParams:
        return ModemParamsRecord::kSize;
    case DispatcherCommand::GetModemState:
        return ModemStateRecord::kSize;
    case DispatcherCommand::GetServerParams:
        return ServerParamsRecord::kSize;
    case DispatcherCommand::Authenticate:
    case DispatcherCommand::GetActiveConnections:
        break;
    }
    return std::nullopt;
}

std::vector<DispatcherMessage> scanDispatcherMessages(ByteView read, DispatcherSide sender)
{
    std::vector<DispatcherMessage> out;
    ByteView sig = dispatcherSignature(sender);
    // Both tables have the same signature, so the table is chosen once before the loop.
    auto sizeOf =
        sender == DispatcherSide::Dispatcher ? dispatcherRequestSize : dispatcherAnswerSize;
    auto it = read.begin();
    while (true) {
        it = std::search(it, read.end(), sig.begin(), sig.end());
        if (it == read.end())
            break;
        std::size_t offset = static_cast<std::size_t>(it - read.begin());
        // Moving on by one byte rather than by the message's size means a signature inside a
        // message's body is also tried as a start, and reported if it passes.
        ++it;
        std::size_t left = read.size() - offset;
        // A hit too close to the end cannot hold a header, not even its command byte; it is
        // dropped, not kept for the next read.
        if (left < DispatcherHeader::kSize)
            continue;
        auto size = sizeOf(read[offset + DispatcherHeader::kCommandOffset]);
        // Example: an Authenticate request found at offset 100 in a 120-byte read needs 29 bytes
        // but only 20 remain, so it is skipped.
        if (!size || *size > left)
            continue;
        ByteView bytes = read.subspan(offset, *size);
        if (auto header = DispatcherHeader::decode(bytes))
            out.push_back({offset, *header, bytes});
    }
    return out;
}

} // namespace kmx
