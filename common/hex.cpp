/*
 * Turns bytes into upper-case hex text, high nibble first, writing into a string sized once at
 * twice the input's length.
 */
#include "hex.h"

namespace kmx
{

std::string toHex(ByteView data)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.resize(data.size() * 2);
    std::size_t i = 0;
    for (std::uint8_t b : data) {
        out[i++] = kDigits[b >> 4];
        out[i++] = kDigits[b & 0x0F];
    }
    return out;
}

} // namespace kmx
