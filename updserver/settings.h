#pragma once
// The update server's settings: "UpdServer.ini" in its home folder, sections "Config" and
// "Cloud" (the configuration port's storage).
#include <cstdint>
#include <string>

namespace kmx::updserver
{

struct Settings {
    static constexpr const char* kFileName = "UpdServer.ini";

    std::uint16_t updatePort = 10500; // "updport"
    std::uint16_t configPort = 10890; // "confport"
    int idleSeconds = 30;             // "idletimeout": a connection silent this long is closed
    // "updbind", "confbind": the address each port listens on; empty: all addresses.
    std::string updateBind, configBind;
    // The publisher key offered files must verify with; empty: "publisher.pub" in the home
    // folder (not a setting of the file: the command line's --pubkey).
    std::string publisherKeyPath;

    // [Cloud]
    bool cloudOpen = false;               // "Open": requests without a site key are served
    unsigned cloudVersions = 5;           // "Versions": kept per modem, 1 to 20
    std::uint64_t cloudNamespaceMiB = 64; // "NamespaceMiB": one site key's quota
    std::uint64_t cloudTotalMiB = 1024;   // "TotalMiB": the whole configs/ folder

    // A missing file or key, or a value out of range, gives the default.
    static Settings read(const std::string& iniPath);
};

} // namespace kmx::updserver
