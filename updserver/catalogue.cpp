/*
 * Finds the files the update server offers from a firmware folder and a release folder, and opens
 * them by name. forEachFile walks a folder and hands on only plain regular files with acceptable
 * names. newestFirmware and newestRelease rank those by the build or version read from the name
 * and return the first whose signature file verifies against the publisher key. Verdicts are
 * cached per path, keyed by the identities of file and signature, and dropped when the key
 * changes; logOnce reports each skip at most once per key.
 */
#include "catalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/filetransfer.h"
#include "common/updatenames.h"
#include "configurator/devicelink/firmware_file.h"

namespace fs = std::filesystem;

namespace kmx::updserver
{

namespace
{

// A plain file opened without following a link, with its size; nothing for anything else.
std::optional<Catalogue::OpenFile> openPlainFile(const std::string& path)
{
    // O_NOFOLLOW refuses a link as the final component and O_NONBLOCK keeps a FIFO from stalling
    // the open; fstat then checks the file actually opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {
    };
    // Anything not regular, or larger than kMaxUpdateFileSize, is closed here; on success the
    // caller owns the descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        std::uint64_t(st.st_size) > transfer::kMaxUpdateFileSize) {
        ::close(fd);
        return std::nullopt;
    }
    return Catalogue::OpenFile{fd, std::uint64_t(st.st_size)};
}

// What tells a changed file from the one checked before.
std::string identity(const std::string& path)
{
    struct stat st {
    };
    // lstat describes a link itself; a missing path gives "-", so an absent signature has a stable
    // identity as well.
    if (::lstat(path.c_str(), &st) != 0)
        return "-";
    // A change of device, inode, size, modification time to the nanosecond or mode gives a
    // different string.
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_mode);
}

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The header's device type when the file is firmware a bootloader of that family takes:
// the magic, and the whole image its header announces.
std::optional<std::uint8_t> firmwareType(const std::string& path)
{
    const auto file = openPlainFile(path);
    if (!file)
        return std::nullopt;
    std::uint8_t head[fwheader::kSize];
    std::size_t got = 0;
    // Reads until the header is full, retrying after EINTR and stopping at end of file or an
    // error.
    while (got < sizeof head) {
        const ssize_t n = ::read(file->descriptor, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    ::close(file->descriptor);
    // Refused: a short read, a wrong magic, or a file shorter than the header plus the image size
    // it declares; the sum is taken in 64 bits, so a large declared size cannot wrap.
    if (got < sizeof head || std::memcmp(head + fwheader::kMagic, fwheader::kMagicText, 4) != 0 ||
        file->size < fwheader::kSize + std::uint64_t(le32(head + fwheader::kImageSize)))
        return std::nullopt;
    return head[fwheader::kHardware];
}

} // namespace

Catalogue::Catalogue(std::string firmwareFolder, std::string releaseFolder, Log log)
    : firmware_(std::move(firmwareFolder)), releases_(std::move(releaseFolder)),
      log_(std::move(log))
{
}

void Catalogue::setPublisherKey(std::optional<release::PublicKey> key)
{
    key_ = key;
    // Verdicts reached under the old key no longer hold.
    verdicts_.clear();
}

void Catalogue::logOnce(const std::string& what, const std::string& line)
{
    // Keyed by what, so a message repeats only when what changes.
    if (log_ && logged_.insert(what).second)
        log_(line);
}

template <typename Visit> void Catalogue::forEachFile(const std::string& folder, Visit visit)
{
    std::error_code ec;
    // The error_code forms report errors instead of throwing; any error ends the walk.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string path = it->path().string();
        if (it->is_symlink(ec)) {
            // The key carries the link's identity, so a changed link is reported again.
            logOnce("link " + path + identity(path),
                    "Ссылка " + path + " пропущена: выдаются только обычные файлы");
            continue;
        }
        // Signature files are skipped here; verifies reads them beside the file they sign.
        if (name.ends_with(release::kSignatureSuffix))
            continue;
        if (name.find('#') != std::string::npos) {
            logOnce("# " + path, "Файл " + path + " пропущен: \"#\" в имени не передать в запросе");
            continue;
        }
        // Other names that are not plain, and anything not regular, are skipped without a message.
        if (!transfer::isPlainName(name) || !it->is_regular_file(ec))
            continue;
        visit(Candidate{path, name});
    }
}

bool Catalogue::verifies(const Candidate& file)
{
    if (!key_)
        return false;
    const std::string sigPath = file.path + release::kSignatureSuffix;
    const std::string id = identity(file.path) + "|" + identity(sigPath);
    // operator[] makes an empty verdict for a new path; a matching identity returns the cached
    // result without reading either file.
    auto& verdict = verdicts_[file.path];
    if (verdict.identity == id)
        return verdict.ok;
    const auto checked = release::verifyFileOnDisk(file.path, file.name, *key_);
    verdict = {id, bool(checked)};
    // Logged once per identity pair, so a changed file or signature is reported anew.
    if (!checked)
        logOnce("sig " + file.path + id, "Файл " + file.name +
                                             " не предлагается: подпись не подтверждена (" +
                                             checked.error() + ")");
    return verdict.ok;
}

std::optional<std::string> Catalogue::newestFirmware(unsigned type)
{
    struct Entry {
        Candidate file;
        updates::FirmwareBuild build;
        bool exact;
    };
    std::vector<Entry> entries;
    forEachFile(firmware_, [&](Candidate c) {
        const auto build = updates::firmwareBuildFromName(c.name);
        if (!build)
            return;
        const auto hardware = firmwareType(c.path);
        // Only the low four bits of the hardware byte must match: for type 0x2A, files with 0x2A
        // and 0x1A both qualify, and only 0x2A is exact.
        if (!hardware || (*hardware & 0x0F) != (type & 0x0F))
            return;
        entries.push_back({std::move(c), *build, *hardware == type});
    });
    // Exactly this type first, then newest first.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Exact before inexact, then higher build, then name descending, so equal builds are tried
        // in a fixed order.
        if (a.exact != b.exact)
            return a.exact;
        if (a.build != b.build)
            return a.build > b.build;
        return a.file.name > b.file.name;
    });
    // An entry whose signature fails falls through to the next one.
    for (const Entry& e : entries)
        if (verifies(e.file))
            return e.file.name;
    return std::nullopt;
}

std::optional<std::string> Catalogue::newestRelease()
{
    struct Entry {
        Candidate file;
        updates::DottedVersion version;
    };
    std::vector<Entry> entries;
    forEachFile(releases_, [&](Candidate c) {
        // Only names containing "KMX" from which a version parses are considered.
        if (c.name.find("KMX") == std::string::npos)
            return;
        if (auto version = updates::releaseVersionFromName(c.name))
            entries.push_back({std::move(c), std::move(*version)});
    });
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int order = updates::compareVersions(a.version, b.version);
        // A positive compareVersions sorts first, so the highest version is tried first; names
        // break ties, descending.
        return order != 0 ? order > 0 : a.file.name > b.file.name;
    });
    for (const Entry& e : entries)
        if (verifies(e.file))
            return e.file.name;
    return std::nullopt;
}

std::optional<Catalogue::OpenFile> Catalogue::openServedFile(const std::string& name) const
{
    if (!transfer::isPlainName(name))
        return std::nullopt;
    // The firmware folder is tried first, so a name present in both opens from it; only the name
    // and the kind of file are checked here.
    for (const std::string& folder : {firmware_, releases_})
        if (auto file = openPlainFile(folder + "/" + name))
            return file;
    return std::nullopt;
}

} // namespace kmx::updserver
