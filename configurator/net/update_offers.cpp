/*
 * Helpers that read the update server's answers as file names: newer-than tests for firmware and
 * configurator offers, and the name checks that decide how a download is saved and whether it
 * needs a signature.
 */
#include "update_offers.h"

#include "common/filetransfer.h"
#include "common/releasesignature.h"

namespace kmx::net
{

bool CompareBuildFW(std::string_view answer, const updates::FirmwareBuild& modemVersion)
{
    const auto offered = updates::firmwareBuildFromName(answer);
    return offered && *offered > modemVersion;
}

bool CompareConfiguratorVersion(std::string_view answer, std::string_view ownVersion)
{
    const auto offered = updates::releaseVersionFromName(answer);
    const auto own = updates::parseDottedVersion(ownVersion);
    // An answer without a readable version is never an offer, even when the program has no version
    // of its own.
    if (!offered)
        return false;
    // A program without a version of its own takes any offer.
    return !own || updates::compareVersions(*offered, *own) > 0;
}

bool offersConfigurator(std::string_view answer, std::string_view ownVersion)
{
    return answer.find("KMX") != std::string_view::npos &&
           CompareConfiguratorVersion(answer, ownVersion);
}

std::optional<std::string> downloadFileName(std::string_view serverPath)
{
    // Only a backslash splits the path, so "dir\a.bin" gives "a.bin", while a "/" stays in the
    // name.
    const std::size_t slash = serverPath.rfind('\\');
    const std::string_view name =
        slash == std::string_view::npos ? serverPath : serverPath.substr(slash + 1);
    if (!transfer::isPlainName(name))
        return std::nullopt;
    return std::string(name);
}

bool isReleaseName(std::string_view name)
{
    // The signature file of a release is excluded here, so it is never treated as a release
    // itself.
    return name.find("KMX") != std::string_view::npos &&
           !name.ends_with(release::kSignatureSuffix) &&
           updates::releaseVersionFromName(name).has_value();
}

} // namespace kmx::net
