// Requests of both ports of the update server from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updserver/requests.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const auto u = kmx::updserver::parseUpdateRequest(in);
    const auto c = kmx::updserver::parseConfigRequest(in);
    if (c.state == kmx::updserver::RequestState::Complete && c.length > size)
        __builtin_trap();
    return static_cast<int>(u.name.size() > size);
}
