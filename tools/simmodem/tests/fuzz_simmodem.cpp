// Requests and raw bytes of any kind into the simulated modem on its paced line: the frame
// reader, every command handler and the firmware intake in both modes must hold.
#include <cstddef>
#include <cstdint>

#include "configurator/devicelink/frame_codec.h"
#include "tools/simmodem/modem_runner.h"

using namespace kmx;
using namespace kmx::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The selector picks one of these 15 commands, which cover both modes' handlers.
    static const std::uint8_t kCommands[] = {0x00, 0x04, 0x10, 0x12, 0x13, 0x14, 0x15, 0xD1,
                                             0x20, 0x21, 0x22, 0x25, 0x29, 0x34, 0xC0};
    static const ModemState kFresh = ModemState::fresh();
    if (size < 1)
        return 0;
    std::uint64_t t = 0;
    ModemState state = kFresh;
    // Bit 0 of the first byte picks the starting mode.
    state.mode = data[0] & 1;
    state.keepFirmware = [](ByteView) { return std::string(); };
    // t counts microseconds: the modem's millisecond clock is t / 1000, and its wall clock stays
    // 0.
    SimModem modem(state, {}, SimModem::Clock{[&] { return t / 1000; }, [] { return 0; }});
    ModemRunner runner(modem, LineSettings{.baud = 115200, .chunk = 7, .chunkGapUs = 100});

    ByteReader r(ByteView(data, size));
    r.skip(1);
    // Each record is a selector byte and a 16-bit length, then that many bytes, cut to what is
    // left.
    while (r.remaining() >= 3) {
        const std::uint8_t selector = r.u8();
        const std::size_t n = std::min<std::size_t>(r.u16() % 1100, r.remaining());
        const ByteView part = r.bytes(n);
        // Bit 7 sends the bytes raw, straight to the frame reader; otherwise they become a
        // request's payload.
        if (selector & 0x80)
            runner.received(part, t);
        else
            runner.received(frame::buildRequest(kCommands[selector % sizeof kCommands], part), t);
        // The low nibble moves time on by 0 to 15 ms.
        t += 1000 * (selector & 0x0F);
        runner.due(t);
        // Runs due work until nothing is pending, at most 4000 steps, so a schedule that keeps
        // renewing itself cannot hang the run.
        for (int i = 0; i < 4000; ++i) {
            const auto next = runner.nextDueUs();
            if (!next)
                break;
            t = std::max(t, *next);
            runner.due(t);
            runner.takeRestart(t);
        }
    }
    return 0;
}
