#pragma once
// The requests that reach the update server's two ports, read from what a connection has
// sent so far. Requests carry no line ending: a request is complete when its own text is,
// so a half request waits for more and text that can begin no request is refused at once.
#include <cstdint>
#include <string>
#include <string_view>

namespace kmx::updserver
{

// What a connection may send before its request is complete; longer is refused.
inline constexpr std::size_t kMaxRequestLength = 300;

enum class RequestState { Incomplete, Bad, Complete };

// Update port: "Get_FW,type=N", "Get_CONFUPD:KMX232(485)#", "GetFile=NAME#".
struct UpdateRequest {
    enum class Kind { None, Firmware, Release, File };
    RequestState state = RequestState::Incomplete;
    Kind kind = Kind::None;
    unsigned type = 0;   // Firmware: the modem's device type
    std::string name;    // File
    std::string problem; // Bad: why
};
// "Get_FW,type=" ends with its digits: the request is complete with the read that brings
// them (the configurator sends it in one piece).
UpdateRequest parseUpdateRequest(std::string_view received);

// Configuration port: "file#KEY#SIZE#" + SIZE bytes, "download#KEY#", "endtransfer#";
// KEY is the IMEI, with the site key and (for a download) the version (common/cloudkey.h).
struct ConfigRequest {
    enum class Kind { None, Upload, Download, EndTransfer };
    RequestState state = RequestState::Incomplete;
    Kind kind = Kind::None;
    std::string imei;
    std::string siteKey;    // empty: the open namespace
    unsigned version = 1;   // Download: 1 the newest
    std::uint64_t size = 0; // Upload: bytes announced
    std::size_t length = 0; // bytes of the request text; an upload's data follow
    std::string problem;
};
ConfigRequest parseConfigRequest(std::string_view received);

} // namespace kmx::updserver
