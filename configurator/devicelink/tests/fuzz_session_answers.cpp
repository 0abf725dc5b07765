// Random answer payloads through the link session's handlers (read and write blocks,
// password, event log, monitoring record, self-test, transparent channel, the firmware
// update's answers) while an operation or a firmware update (serial or remote) runs: the
// first byte picks the command and the operation, the rest is the payload of a frame with a
// valid checksum, so every handler sees arbitrary contents.
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

#include "common/tests/tempdir.h"
#include "fakes.h"
#include "firmware_samples.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kmx;
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static constexpr std::uint8_t kCommands[] = {0x20, 0x21, 0x22, 0x25, 0x29, 0x34, 0xC0, 0x04,
                                                 0xFF, 0x00, 0x10, 0x12, 0x13, 0x14, 0x15, 0xD1};
    static test::TempDir dir;
    static const std::string firmware = [] {
        const std::string path = dir.file("fw.bin");
        test::writeFile(path, firmware_samples::firmwareBytes({.hardware = 0x1A}));
        return path;
    }();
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
    case 2: // serial: the bootloader has answered, the update runs
        rig.answer(0x00, Bytes{0, 0x21, 0, 0, 0x1A});
        rig.session.firmware().openFile(firmware);
        rig.session.firmware().start();
        rig.answer(0x10, {0});
        break;
    case 3: // remote
        rig.session.link().setRemote(true, "192.0.2.1",
                                     [](ByteView b) { return static_cast<int>(b.size()); });
        rig.session.firmware().openFile(firmware);
        rig.session.firmware().start();
        break;
    default:
        break;
    }
    const std::uint8_t command = kCommands[(data[0] & 0x0F) % std::size(kCommands)];
    rig.answer(command, Bytes(data + 1, data + size));
    rig.session.pollOnce();
    rig.progressTicks(16);
    for (int i = 0; i < 21; ++i)
        rig.session.onSearchTick();
    return 0;
}
