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
    OpenResult r = OpenFromContents(kmx::ByteView(data, size), "fuzz.fcg", image, params, path);
    if (!r.opened)
        std::abort();
    if (r.message == -1 && image.ReadConfigFromObjects(params, [] { return 0u; }).has_value())
        std::abort();
    return 0;
}
