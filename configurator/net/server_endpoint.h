#pragma once
// Where the configurator finds its servers, and the places and facts its network pieces
// need from the machine.
#include <cstdint>
#include <string>

#include "common/expected.h"

namespace kmx::net
{

struct ServerEndpoint {
    std::string host;
    std::uint16_t port = 0;
};

// Section "Address" of the configurator's settings file (only read): the one host of both
// servers, the update port and the configuration exchange port.
struct ServerAddress {
    static constexpr const char* kDefaultHost = "update.velmora-kmx.ru";
    std::string host = kDefaultHost;  // "UpdServer"
    std::uint16_t updatePort = 10500; // "UpdPort"
    std::uint16_t configPort = 10890; // "ConfPort"

    // A missing file or key, or a port that is no port, gives the default.
    static ServerAddress read(const std::string& settingsPath);
    ServerEndpoint updates() const { return {host, updatePort}; }
    ServerEndpoint configs() const { return {host, configPort}; }
};

// <AppData>/VELMORA/VELMORA KMX232(485): the configurator's own folder of the user, where its
// settings are, and its home when it runs installed (kmx::desktopHomeFolder).
std::string configuratorFolder();

// <AppData>/VELMORA/VELMORA KMX232(485)/config.ini
std::string configuratorSettingsPath();

// "CloudKey" in section "Address" of the settings file: the site key of the configuration
// cloud, kept protected as "enc:..." with the key file config.key beside the settings
// file (an unmarked value is the key itself). Empty when none is set; a damaged
// protected value is an error, never an empty key.
Expected<std::string> readCloudKey(const std::string& settingsPath);
// Stores the key protected (an empty key as empty); the settings folder must exist.
Expected<void> writeCloudKey(const std::string& settingsPath, const std::string& key);

// <AppData>/VELMORA/VELMORA KMX232(485)/Downloads
std::string downloadsFolder();

// True when a network interface other than loopback is up. KMX_ONLINE=1 or 0 in the
// environment decides instead (for tests).
bool connectedToInternet();

} // namespace kmx::net
