#pragma once
// The remote address of a connection as the logs and the dispatcher show it.
#include <string>
#include <string_view>

namespace kmx
{

// The address text of a socket's peer, dotted for IPv4: an IPv4 address that reached a
// dual-stack listener ("::ffff:10.0.0.7") is shown without its IPv6 wrapping.
std::string peerAddressText(std::string_view address);

// True for 127.0.0.0/8 and ::1 (as peerAddressText gives them).
bool isLoopbackAddressText(std::string_view address);

} // namespace kmx
