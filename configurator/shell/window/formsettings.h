#pragma once
// The configurator's own settings file: language, serial port, the configuration file
// opened at start and the cloud option (written at close), the server addresses and the
// stored modem passwords (only read). Qt-free; every call opens the file anew.
#include <string>

#include "common/expected.h"

namespace kmx
{

struct FormSettingsValues {
    std::string language = "russian";
    std::string comPort = "COM1";
    std::string configPath = "default";
    bool autoSendConfig = false;
    bool autoUpdateCheck = true; // "Address"/"AutoUpdateCheck": the automatic update questions
    // "CloudKey" in "Address": the site key of the configuration cloud, kept protected.
    std::string cloudKey;
    std::string cloudKeyProblem; // a stored key that could not be read, and why
    // "RemoteAllow" in "Settings": the networks that may call the remote port, as written.
    std::string remoteAllow;
    std::string updServer = "update.velmora-kmx.ru";
    int updPort = 10500;
    int confPort = 10890;
};

class FormSettings
{
public:
    explicit FormSettings(std::string path) : path_(std::move(path)) {}

    // <AppData>/VELMORA/VELMORA KMX232(485)/config.ini
    static std::string defaultPath();
    const std::string& path() const { return path_; }

    // Missing file, section or key, or a text where a number belongs: the defaults.
    FormSettingsValues read() const;
    // Writes the four "Settings" keys, creating the file's folder (mode 0700) when it is
    // missing; false when the file could not be written. The caller goes on either way.
    // The site key is written (protected) only when it differs from storedCloudKey, what
    // read() gave, so a stored key that could not be read is never overwritten unasked.
    bool save(const FormSettingsValues& values, const std::string& storedCloudKey = {}) const;

    // The modem's stored access password from "Passes", 0 when none is stored. Only the
    // low 16 bits are sent, so 65536 also means none. A value may be kept protected
    // ("enc:..." with the key file config.key beside the settings file); a damaged
    // protected value counts as none.
    unsigned storedPassword(const std::string& imei) const;
    // Writes "Address"/"AutoUpdateCheck" (the window's check box, when it was changed).
    bool saveAutoUpdateCheck(bool on) const;
    // Writes "Settings"/"RemoteAllow" (the remote page's field, once it was checked).
    // The reason when it could not be written.
    Expected<void> saveRemoteAllow(const std::string& networks) const;

private:
    std::string path_;
};

} // namespace kmx
