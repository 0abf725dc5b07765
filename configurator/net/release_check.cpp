#include "release_check.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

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
    if (f.size() > limit)
        return Expected<std::string>::failure(path + ": larger than a release may be");
    return f.readAll().toStdString();
}

} // namespace

std::optional<release::PublicKey> builtinPublisherKey()
{
    const auto key = release::parsePublicKey(kBuiltinPublisherKey);
    if (!key)
        return std::nullopt;
    return *key;
}

Expected<release::PublicKey> readPublicKeyFile(const std::string& path)
{
    const auto text = readWhole(path, 4096);
    if (!text)
        return Expected<release::PublicKey>::failure(text.error());
    auto key = release::parsePublicKey(*text);
    if (!key)
        return Expected<release::PublicKey>::failure(path + ": " + key.error());
    return key;
}

Expected<bool> verifyRelease(const std::string& path, const release::PublicKey& key)
{
    const auto contents = readWhole(path, 16 * 1024 * 1024);
    if (!contents)
        return Expected<bool>::failure(contents.error());
    const auto signature = readWhole(path + release::kSignatureSuffix, 4096);
    if (!signature)
        return Expected<bool>::failure("no signature: " + signature.error());
    auto verdict = release::verifySignature(asBytes(*contents), *signature, key);
    if (!verdict)
        return Expected<bool>::failure(path + ": " + verdict.error());
    return true;
}

Expected<bool> startVerifiedRelease(const std::string& path, const release::PublicKey& key)
{
    auto verdict = verifyRelease(path, key);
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
