#pragma once
#include <string>

#include "bytes.h"

namespace kmx
{

// Two upper-case hexadecimal digits per byte, no separators ("517F0A").
std::string toHex(ByteView data);

} // namespace kmx
