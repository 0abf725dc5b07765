#pragma once
// The files the update server offers and serves: firmware images in "firmware/" and
// configurator releases in "releases/" of its home folder. The folders are looked at anew
// for every request, so a file copied in is offered at once.
#include <cstdint>
#include <optional>
#include <string>

namespace kmx::updserver
{

class Catalogue
{
public:
    Catalogue(std::string firmwareFolder, std::string releaseFolder);

    // The newest firmware for a device family: files with the firmware magic whose
    // hardware type has the same low four bits as type, newest by the build numbers of
    // their names; on equal numbers the greater name wins.
    std::optional<std::string> newestFirmware(unsigned type) const;
    // The newest release: names holding "KMX" with a version behind "_v" and their
    // signature file beside them.
    std::optional<std::string> newestRelease() const;

    // The path of a plain name that is a file in one of the two folders (firmware first),
    // not larger than a download may be; nothing otherwise.
    std::optional<std::string> servedFile(const std::string& name) const;

private:
    std::string firmware_, releases_;
};

} // namespace kmx::updserver
