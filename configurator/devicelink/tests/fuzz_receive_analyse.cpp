// Random receive blocks through the whole receive path: quiet time, block read, marker
// search, validation and dispatch, with handlers that read their payloads; and the same
// bytes through the trace masker, cut in two reads.
#include <cstddef>
#include <cstdint>

#include "configurator/devicelink/device_link.h"
#include "configurator/devicelink/trace_masker.h"
#include "configurator/shell/lang/language_file.h"
#include "fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kmx;
    static const LanguageFile lang("/nonexistent/lang_rq37.lng");
    test::FakeTransport transport;
    test::FakePorts ports;
    ports.add("/dev/ttyACM0", true);
    test::RecordingView view;
    DeviceLink link(transport, ports, view, lang);
    link.devicePresenceCheck();
    link.Find_deviceTimer();
    unsigned sum = 0;
    for (std::uint8_t c : {0x20, 0x21, 0x22, 0x25, 0x29, 0x34, 0xC0, 0x10, 0x14})
        link.setAnswerHandler(c, [&](ByteView p) {
            for (std::uint8_t b : p)
                sum += b;
        });
    transport.feed(Bytes(data, data + size));
    for (int i = 0; i < 3; ++i)
        link.Timer1Timer();

    // Two digits or "**" for every byte, wherever the reads cut.
    frame::TraceMasker masker;
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    const std::size_t shown = masker.hex(ByteView(data, cut)).size() +
                              masker.hex(ByteView(data + cut, size - cut)).size();
    if (shown != 2 * size)
        __builtin_trap();
    return static_cast<int>(sum & 0);
}
