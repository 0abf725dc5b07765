/*
 * Normalises a socket peer's address text for display and tests it for loopback, relying on
 * inet_pton so that only well-formed addresses are changed or matched.
 */
#include "peeraddress.h"

#include <arpa/inet.h>

namespace kmx
{

std::string peerAddressText(std::string_view address)
{
    constexpr std::string_view kMapped = "::ffff:";
    if (address.size() > kMapped.size()) {
        std::string prefix(address.substr(0, kMapped.size()));
        for (char& c : prefix)
            c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        const std::string rest(address.substr(kMapped.size()));
        in_addr v4{};
        if (prefix == kMapped && ::inet_pton(AF_INET, rest.c_str(), &v4) == 1)
            return rest;
    }
    return std::string(address);
}

bool isLoopbackAddressText(std::string_view address)
{
    const std::string text = peerAddressText(address);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

} // namespace kmx
