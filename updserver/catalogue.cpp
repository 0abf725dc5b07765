#include "catalogue.h"

#include <filesystem>
#include <fstream>

#include "common/filetransfer.h"
#include "common/releasesignature.h"
#include "common/updatenames.h"

namespace fs = std::filesystem;

namespace kmx::updserver
{

namespace
{

constexpr std::size_t kFirmwareHeaderSize = 512;

// A regular file (a link to one counts) of a size a client accepts.
bool servableFile(const fs::path& p)
{
    std::error_code ec;
    if (!fs::is_regular_file(p, ec))
        return false;
    const auto size = fs::file_size(p, ec);
    return !ec && size <= transfer::kMaxUpdateFileSize;
}

// Firmware magic and hardware family as the configurator checks a firmware file.
bool firmwareForFamily(const fs::path& p, unsigned type)
{
    std::error_code ec;
    if (fs::file_size(p, ec) < kFirmwareHeaderSize || ec)
        return false;
    std::ifstream in(p, std::ios::binary);
    char head[5] = {};
    if (!in.read(head, sizeof head))
        return false;
    return std::string_view(head, 4) == "QDFW" &&
           (static_cast<unsigned char>(head[4]) & 0x0F) == (type & 0x0F);
}

template <typename Visit> void forEachFile(const std::string& folder, Visit visit)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (transfer::isPlainName(name) && servableFile(it->path()))
            visit(it->path(), name);
    }
}

} // namespace

Catalogue::Catalogue(std::string firmwareFolder, std::string releaseFolder)
    : firmware_(std::move(firmwareFolder)), releases_(std::move(releaseFolder))
{
}

std::optional<std::string> Catalogue::newestFirmware(unsigned type) const
{
    std::optional<std::string> best;
    updates::FirmwareBuild bestBuild{};
    forEachFile(firmware_, [&](const fs::path& p, const std::string& name) {
        const auto build = updates::firmwareBuildFromName(name);
        if (!build || !firmwareForFamily(p, type))
            return;
        if (!best || *build > bestBuild || (*build == bestBuild && name > *best)) {
            best = name;
            bestBuild = *build;
        }
    });
    return best;
}

std::optional<std::string> Catalogue::newestRelease() const
{
    std::optional<std::string> best;
    updates::DottedVersion bestVersion;
    forEachFile(releases_, [&](const fs::path& p, const std::string& name) {
        if (name.find("KMX") == std::string::npos || name.ends_with(release::kSignatureSuffix))
            return;
        const auto version = updates::releaseVersionFromName(name);
        std::error_code ec;
        if (!version || !fs::is_regular_file(p.string() + release::kSignatureSuffix, ec))
            return;
        const int order = best ? updates::compareVersions(*version, bestVersion) : 1;
        if (order > 0 || (order == 0 && name > *best)) {
            best = name;
            bestVersion = *version;
        }
    });
    return best;
}

std::optional<std::string> Catalogue::servedFile(const std::string& name) const
{
    if (!transfer::isPlainName(name))
        return std::nullopt;
    for (const std::string& folder : {firmware_, releases_}) {
        const fs::path p = fs::path(folder) / name;
        if (servableFile(p))
            return p.string();
    }
    return std::nullopt;
}

} // namespace kmx::updserver
