/*
 * Reads publisher keys and checks a downloaded release before it is started. verifyRelease()
 * reduces the offered name to its plain form, requires a release name, and has
 * release::verifyFileOnDisk check the file against that name and key. Only after that does it
 * compare the version in the name with the program's own. startVerifiedRelease() runs the whole
 * check again right before it adds the owner's read and execute permissions and starts the file
 * detached in its own folder.
 */
#include "release_check.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "common/updatenames.h"
#include "configurator/net/update_offers.h"
#include "publisher_key.h"

namespace kmx::net
{

namespace
{

// Release files stay below the download bound; a larger file is not read.
Expected<std::string> readWhole(const std::string& path, qint64 limit)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return Expected<std::string>::failure(path + ": " + f.errorString().toStdString());
    // The size is checked before readAll(), so a file over the limit is never loaded.
    if (f.size() > limit)
        return Expected<std::string>::failure(path + ": larger than a release may be");
    return f.readAll().toStdString();
}

} // namespace

std::optional<release::PublicKey> builtinPublisherKey()
{
    const auto key = release::parsePublicKey(kBuiltinPublisherKey);
    // A built-in key that does not parse gives no key at all.
    if (!key)
        return std::nullopt;
    return *key;
}

Expected<release::PublicKey> readPublicKeyFile(const std::string& path)
{
    // A key file over 4096 bytes is refused without being parsed.
    const auto text = readWhole(path, 4096);
    if (!text)
        return Expected<release::PublicKey>::failure(text.error());
    auto key = release::parsePublicKey(*text);
    if (!key)
        return Expected<release::PublicKey>::failure(path + ": " + key.error());
    return key;
}

Expected<bool> verifyRelease(const std::string& path, const ReleaseExpectation& expected)
{
    // The plain name the offer stands for, as a download is saved under it.
    const auto name = downloadFileName(expected.name);
    // A name without a plain form, or one that is not a release name, is refused before any
    // signature work.
    if (!name || !isReleaseName(*name))
        return Expected<bool>::failure("\"" + expected.name + "\" is not a configurator release");
    if (auto verdict = release::verifyFileOnDisk(path, *name, expected.key); !verdict)
        return Expected<bool>::failure(verdict.error());
    // The version is read from the signed name only now that the name is known to be signed.
    const auto version = updates::releaseVersionFromName(*name);
    const auto own = updates::parseDottedVersion(expected.ownVersion);
    if (!version)
        return Expected<bool>::failure(*name + ": no version in the name");
    // An own version that does not parse skips the comparison. Equal counts as not newer, so 2.3.0
    // against 2.3.0 compares 0 and is refused.
    if (own && updates::compareVersions(*version, *own) <= 0)
        return Expected<bool>::failure(*name + ": not newer than this program's version " +
                                       expected.ownVersion);
    return true;
}

Expected<bool> startVerifiedRelease(const std::string& path, const ReleaseExpectation& expected)
{
    // The file on disk is checked again here, so the file started is the one just verified.
    auto verdict = verifyRelease(path, expected);
    if (!verdict)
        return verdict;
    QFile f(QString::fromStdString(path));
    if (!f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ReadOwner))
        return Expected<bool>::failure(path + ": " + f.errorString().toStdString());
    const QFileInfo info(f);
    if (!QProcess::startDetached(info.absoluteFilePath(), {}, info.absolutePath()))
        return Expected<bool>::failure(path + ": the program could not be started");
    return true;
}

} // namespace kmx::net
