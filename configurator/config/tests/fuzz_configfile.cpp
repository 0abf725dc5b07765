// Random configuration files: reading and applying one never fails, and whatever it
// applies builds again (every value comes back in a form the builder converts).
#include <cstdint>
#include <cstdlib>

#include "configurator/config/configfile.h"
#include "configurator/config/paramset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kmx::config;
    ParamSet params;
    ConfigImage image;
    ConfigPath path;
    const auto r = OpenFromContents(kmx::ByteView(data, size), "fuzz.fcg", image, params, path);
    if (!r && r.error().code != FileFault::WrongHeader)
        std::abort();
    if (r && !image.ReadConfigFromObjects(params, [] { return 0u; }))
        std::abort();
    return 0;
}
