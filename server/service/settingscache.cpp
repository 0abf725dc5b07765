#include "settingscache.h"

#include <sys/stat.h>
#include <time.h>

namespace kmx
{

SettingsCache::Stamp SettingsCache::stampNow() const
{
    Stamp s;
    struct stat st {
    };
    if (::stat(file_.path().c_str(), &st) != 0)
        return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.seconds = st.st_mtim.tv_sec;
    s.nanoseconds = st.st_mtim.tv_nsec;
    return s;
}

const IniDocument& SettingsCache::current()
{
    const Stamp now = stampNow();
    if (valid_ && now == stamp_)
        return document_;
    ++reads_;
    auto loaded = file_.load();
    document_ = loaded ? std::move(loaded).value() : IniDocument{};
    stamp_ = now;
    // The stamp is taken before the read. A file changed within the last seconds may
    // change again within the same tick of the file system's clock, unseen by the stamp:
    // such a copy is used once and read again next time.
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    valid_ = loaded && (!now.exists || clock.tv_sec - now.seconds > 2);
    return document_;
}

} // namespace kmx
