// Random answer payloads through the link session's handlers (read and write blocks,
// password, event log, monitoring record, self-test, transparent channel) while an
// operation runs: the first byte picks the command and the operation, the rest is the
// payload of a frame with a valid checksum, so every handler sees arbitrary contents.
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

#include "fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kmx;
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static constexpr std::uint8_t kCommands[] = {0x20, 0x21, 0x22, 0x25, 0x29,
                                                 0x34, 0xC0, 0x04, 0xFF, 0x00};
    if (size == 0)
        return 0;
    test::SessionRig rig("english");
    rig.session.setPasswordLookup([](const std::string& imei) { return imei.empty() ? 0u : 7u; });
    switch (data[0] >> 4) {
    case 0:
        rig.session.startRead();
        break;
    case 1:
        rig.session.startWrite();
        break;
    default:
        break;
    }
    const std::uint8_t command = kCommands[(data[0] & 0x0F) % std::size(kCommands)];
    rig.answer(command, Bytes(data + 1, data + size));
    rig.session.pollOnce();
    rig.progressTicks(16);
    return 0;
}
