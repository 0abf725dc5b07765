// Random bytes as one read on the dispatcher port, as seen by both sides: the scanner,
// every record decoder and the command handling must neither crash nor read past the
// bytes they were given.
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/dispatcher_records.h"
#include "common/dispatcher_scanner.h"
#include "fake_dispatcher_backend.h"
#include "server/dispatcher/dispatcher_commands.h"

using namespace kmx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy, so any read past the end is caught.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
    if (size)
        std::memcpy(copy.get(), data, size);
    ByteView read(copy.get(), size);

    test::FakeDispatcherBackend backend;
    backend.sections.resize(2);
    backend.slotStates["1"] = {};
    DispatcherSession session;
    DispatcherCommands commands(backend, session);
    const DispatcherPeer peer{"127.0.0.1", 1};
    // Logged in half of the time, so the protected commands run too.
    if (size && (data[0] & 1))
        session.logIn(peer);
    for (const auto& m : scanDispatcherMessages(read, DispatcherSide::Dispatcher)) {
        (void)commands.handle(m, peer);
        (void)checkCredentials(m.bytes.subspan(std::min<std::size_t>(12, m.bytes.size())),
                               {"admin", "pelun"});
    }
    for (const auto& m : scanDispatcherMessages(read, DispatcherSide::Server)) {
        (void)DispatcherWordMessage::decode(m.bytes);
        (void)ModemParamsRecord::decode(m.bytes);
        (void)ModemStateRecord::decode(m.bytes);
        (void)ServerParamsRecord::decode(m.bytes);
    }
    (void)AuthenticateRequest::decode(read);
    (void)ModemStateRequest::decode(read);
    (void)DispatcherCredentials::decode(read);
    return 0;
}
