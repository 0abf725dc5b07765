// Reads from a server, cut anywhere: the session must never read past a buffer, loop
// forever or crash, whatever it is sent. The input is split into reads at the 0xFE bytes.
#include <cstddef>
#include <cstdint>

#include "dispatcher/session/consolesession.h"
#include "fakelink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kmx;
    disp::test::FakeLink link;
    disp::ConsoleSession session(link);
    session.logIn({"h", "1", "admin", "pelun"});
    link.establish();
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0xFE) {
            link.receive(Bytes(data + start, data + i));
            session.pollTick();
            start = i + 1;
        }
        if (link.sent.size() > 100000)
            break;
    }
    return 0;
}
