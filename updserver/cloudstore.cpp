/*
 * Keeps configurations per namespace folder, with versions and quotas. The constructor scans the
 * folder once to seed the per-namespace and total byte counters; store checks a new file against
 * those counters, writes it to a temporary name, syncs it, shifts the older versions back and
 * renames it into place. load reads one version through readFileAt, which refuses links,
 * non-regular files and oversized files. The counters change only in the constructor and after a
 * successful store, so files changed from outside are counted only when a new CloudStore is made.
 */
#include "cloudstore.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/cloudkey.h"
#include "common/filetransfer.h"
#include "common/paths.h"

namespace kmx::updserver
{

namespace
{

constexpr const char* kSitePrefix = "site-";

// Must run right after the failing call, before anything else can change errno.
std::string why(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// A descriptor closed when it goes out of scope.
class Fd
{
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// The size of a regular file in dir, 0 when there is none (or it is anything else).
std::uint64_t fileSize(int dir, const std::string& name)
{
    struct stat st {
    };
    // AT_SYMLINK_NOFOLLOW: a link counts as no file and gives 0.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return std::uint64_t(st.st_size);
}

Expected<std::optional<std::string>> readFileAt(int dir, const std::string& name)
{
    using Result = Expected<std::optional<std::string>>;
    // O_NOFOLLOW makes a link fail with ELOOP; O_NONBLOCK keeps a FIFO from blocking the open, and
    // the fstat below then refuses it.
    Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        // A missing file is no error: an empty optional, which load and store read as "none kept".
        if (errno == ENOENT)
            return std::optional<std::string>();
        if (errno == ELOOP)
            return Result::failure(name + " is a symbolic link; skipped");
        return Result::failure(why(name));
    }
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0)
        return Result::failure(why(name));
    if (!S_ISREG(st.st_mode))
        return Result::failure(name + " is not a plain file; skipped");
    // The size is checked before the buffer is allocated for it.
    if (std::uint64_t(st.st_size) > transfer::kMaxConfigFileSize)
        return Result::failure(name + " is larger than a configuration may be");
    std::string bytes(std::size_t(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Result::failure(why(name));
        // A file that shrank while being read gives what was read; the resize below trims the
        // rest.
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    bytes.resize(got);
    return std::optional<std::string>(std::move(bytes));
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return is taken as failure, so the loop cannot spin for ever.
        if (n <= 0)
            return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

} // namespace

CloudStore::CloudStore(std::string folder, Limits limits)
    : folder_(std::move(folder)), limits_(limits)
{
    // At least one version, so fileName(imei, versions) is a valid name and load has a range to
    // accept.
    if (limits_.versions < 1)
        limits_.versions = 1;
    (void)makeFolders(folder_, 0700);
    ::chmod(folder_.c_str(), 0700);
    // What an older server left readable to others is made private; links are not counted
    // and never followed.
    auto scan = [this](const std::string& path, const std::string& ns, bool top) {
        DIR* dir = ::opendir(path.c_str());
        if (!dir)
            return std::vector<std::string>();
        std::vector<std::string> sites;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string full = path + "/" + name;
            struct stat st {
            };
            if (::lstat(full.c_str(), &st) != 0)
                continue;
            if (S_ISREG(st.st_mode)) {
                ::chmod(full.c_str(), 0600);
                // The open namespace counts under the empty name; every regular file counts, a
                // leftover temporary file too.
                used_[ns] += std::uint64_t(st.st_size);
                total_ += std::uint64_t(st.st_size);
            } else if (top && S_ISDIR(st.st_mode) && name.starts_with(kSitePrefix)) {
                ::chmod(full.c_str(), 0700);
                sites.push_back(name);
            }
        }
        ::closedir(dir);
        return sites;
    };
    // A first pass over the top folder counts the open namespace and collects the "site-" folders;
    // each is then scanned with top false, so folders deeper down are neither counted nor
    // followed.
    for (const std::string& site : scan(folder_, {}, true))
        scan(folder_ + "/" + site, site, false);
}

std::string CloudStore::namespaceOf(std::string_view siteKey)
{
    // The empty namespace maps to folder_ itself through nsFolder.
    return siteKey.empty() ? std::string() : cloud::siteFolderName(siteKey);
}

std::string CloudStore::nsFolder(const std::string& ns) const
{
    return ns.empty() ? folder_ : folder_ + "/" + ns;
}

std::string CloudStore::fileName(const std::string& imei, unsigned version) const
{
    // Version 1 is IMEI.fcg and version 3 is IMEI.fcg.2.
    return version <= 1 ? imei + ".fcg" : imei + ".fcg." + std::to_string(version - 1);
}

std::uint64_t CloudStore::used(const std::string& ns) const
{
    const auto it = used_.find(ns);
    return it == used_.end() ? 0 : it->second;
}

Expected<std::optional<std::string>>
CloudStore::load(const std::string& ns, const std::string& imei, unsigned version) const
{
    // Version 0 or one beyond what is kept gives nothing, not an error.
    if (version < 1 || version > limits_.versions)
        return std::optional<std::string>();
    Fd dir(::open(nsFolder(ns).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
        if (errno == ENOENT)
            return std::optional<std::string>();
        return Expected<std::optional<std::string>>::failure(why(nsFolder(ns)));
    }
    return readFileAt(dir.get(), fileName(imei, version));
}

Expected<void, CloudStore::StoreError>
CloudStore::store(const std::string& ns, const std::string& imei, std::string_view bytes)
{
    auto failure = [](StoreFault fault, std::string message) {
        return Failure{StoreError{fault, std::move(message)}};
    };
    const std::string folder = nsFolder(ns);
    // The open namespace is the top folder made by the constructor; a site folder is made on its
    // first store, and one already there is fine.
    if (!ns.empty() && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return failure(StoreFault::Io, why(folder));
    // Opened without following a link; every later step works relative to this descriptor.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        return failure(StoreFault::Io, why(folder));

    const std::string current = fileName(imei, 1);
    // A current file that cannot be read (a link, a folder, too large) stops the store.
    const auto old = readFileAt(dir.get(), current);
    if (!old)
        return failure(StoreFault::Io, old.error());
    if (*old && **old == bytes)
        return {};
    // Rotation needs a current file and more than one version kept.
    const bool rotate = old->has_value() && limits_.versions > 1;
    const std::string oldest = fileName(imei, limits_.versions);
    // Bytes freed: 0 with no current file; the oldest version when rotating; the current file when
    // only one is kept. Example: 5 versions, IMEI.fcg.4 of 300 bytes, a new file of 500 bytes and
    // 10000 used give 10200 after.
    const std::uint64_t dropped = !old->has_value() ? 0
                                  : rotate          ? fileSize(dir.get(), oldest)
                                                    : (*old)->size();
    // std::min keeps the subtraction from wrapping when a counter is below the freed size.
    const std::uint64_t after = used(ns) - std::min(used(ns), dropped) + bytes.size();
    const std::uint64_t totalAfter = total_ - std::min(total_, dropped) + bytes.size();
    if (after > limits_.namespaceBytes)
        return failure(StoreFault::Quota, "the namespace's storage quota is full");
    if (totalAfter > limits_.totalBytes)
        return failure(StoreFault::Quota, "the server's storage quota is full");

    // The new file first, whole and on the disk, under a name nobody can have prepared.
    static std::mt19937_64 random{std::random_device{}()};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        // A hidden name with a random part; O_EXCL refuses one that exists, and only that case is
        // tried again, at most eight times.
        temp = "." + current + "." + std::to_string(random() % 1000000000ull) + ".tmp";
        fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return failure(StoreFault::Io, why(folder + "/" + current));
    {
        Fd owned(fd);
        // Synced before any rename, so the name IMEI.fcg never points to an unwritten file.
        if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
            // The message is taken before unlinkat can change errno.
            const std::string problem = why(folder + "/" + current);
            ::unlinkat(dir.get(), temp.c_str(), 0);
            return failure(StoreFault::Io, problem);
        }
    }
    // Each version moves one place back; the newest stays where it is until the new one
    // takes its name, and a hard link keeps it as version 2.
    if (rotate) {
        ::unlinkat(dir.get(), oldest.c_str(), 0);
        // Downwards so nothing is overwritten: with 5 versions IMEI.fcg.3 becomes .fcg.4, .fcg.2
        // becomes .fcg.3, .fcg.1 becomes .fcg.2; a missing one just fails its rename. With 2
        // versions the loop does not run.
        for (unsigned v = limits_.versions - 1; v >= 2; --v)
            ::renameat(dir.get(), fileName(imei, v).c_str(), dir.get(),
                       fileName(imei, v + 1).c_str());
        // The hard link makes the current file version 2 while IMEI.fcg still names it, so the
        // newest is never missing.
        if (::linkat(dir.get(), current.c_str(), dir.get(), fileName(imei, 2).c_str(), 0) != 0) {
            const std::string problem = why(folder + "/" + fileName(imei, 2));
            ::unlinkat(dir.get(), temp.c_str(), 0);
            return failure(StoreFault::Io, problem);
        }
    }
    // The rename replaces IMEI.fcg in one step; the old inode lives on as version 2 when rotating.
    if (::renameat(dir.get(), temp.c_str(), dir.get(), current.c_str()) != 0) {
        const std::string problem = why(folder + "/" + current);
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return failure(StoreFault::Io, problem);
    }
    ::fsync(dir.get());
    // The counters move only after the file is in place.
    used_[ns] = after;
    total_ = totalAfter;
    return {};
}

} // namespace kmx::updserver
