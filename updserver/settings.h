#pragma once
// The update server's settings: "UpdServer.ini" in its home folder, section "Config".
#include <cstdint>
#include <string>

namespace kmx::updserver
{

struct Settings {
    static constexpr const char* kFileName = "UpdServer.ini";

    std::uint16_t updatePort = 10500; // "updport"
    std::uint16_t configPort = 10890; // "confport"
    int idleSeconds = 30;             // "idletimeout": a connection silent this long is closed

    // A missing file or key, or a value out of range, gives the default.
    static Settings read(const std::string& iniPath);
};

} // namespace kmx::updserver
