#include "comdir.h"

#include <cstdlib>
#include <unistd.h>

namespace kmx
{

std::string comPairFolder()
{
    if (const char* v = std::getenv("KMX_COMDIR"); v && *v)
        return v;
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v)
        return std::string(v) + "/kmx-com";
    return "/tmp/kmx-com-" + std::to_string(::getuid());
}

} // namespace kmx
