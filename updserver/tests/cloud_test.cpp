// The configuration port's storage and its limit on requests that find nothing.
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/tests/tempdir.h"
#include "updserver/cloudstore.h"
#include "updserver/misslimiter.h"

using namespace kmx::updserver;
using kmx::test::TempDir;

namespace
{

// Every test stores under this one IMEI unless it names another.
const std::string kImei = "350000000000011";

// lstat gives the mode of a link itself, not of its target; only the permission bits are kept. st
// starts zeroed, so a missing path gives 0.
unsigned modeOf(const std::string& path)
{
    struct stat st {
    };
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Folds load's three outcomes into one string for comparing: the error text with a prefix, "none"
// when there is no such version, or the stored bytes.
std::string loaded(const CloudStore& store, const std::string& ns, unsigned version)
{
    const auto r = store.load(ns, kImei, version);
    if (!r)
        return "error: " + r.error();
    return r->value_or("none");
}

TEST(CloudStore, KeepsTheLastVersionsAndNeverLosesTheOneBefore)
{
    TempDir home;
    // Three versions kept; the two other limits are too large to matter here.
    CloudStore store(home.file("configs"), {3, 1 << 20, 1 << 20});
    // The repeated "v2" is not a new version, so four versions are stored and the oldest, v1, is
    // dropped.
    for (const char* v : {"v1", "v2", "v2", "v3", "v4"}) // the same bytes twice: one version
        ASSERT_TRUE(store.store({}, kImei, v));
    EXPECT_EQ(loaded(store, {}, 1), "v4");
    EXPECT_EQ(loaded(store, {}, 2), "v3");
    EXPECT_EQ(loaded(store, {}, 3), "v2");
    EXPECT_EQ(loaded(store, {}, 4), "none") << "three kept";
    // Three kept versions of two bytes each: 6.
    EXPECT_EQ(store.usedTotal(), 6u);

    // A site key's namespace.
    const std::string site = CloudStore::namespaceOf("Site-Key.2024");
    ASSERT_TRUE(store.store(site, kImei, "s1"));
    EXPECT_EQ(loaded(store, site, 1), "s1");
    EXPECT_EQ(loaded(store, {}, 1), "v4") << "each namespace apart";
    EXPECT_EQ(loaded(store, CloudStore::namespaceOf("Site-Key.2025"), 1), "none");

    EXPECT_EQ(modeOf(home.file("configs")), 0700u);
    EXPECT_EQ(modeOf(home.file("configs/" + site)), 0700u);
    EXPECT_EQ(modeOf(home.file("configs/" + kImei + ".fcg")), 0600u);
    // The newest version is "<IMEI>.fcg" and the one before "<IMEI>.fcg.2"; folders get 0700 and
    // files 0600.
    EXPECT_EQ(modeOf(home.file("configs/" + kImei + ".fcg.2")), 0600u);
}

TEST(CloudStore, QuotasRefuseAndKeepWhatIsStored)
{
    TempDir home;
    // Two versions per modem, a namespace limit of 100 bytes and a folder limit of 150.
    CloudStore store(home.file("configs"), {2, 100, 150});
    const std::string a = CloudStore::namespaceOf("site-a-key"),
                      b = CloudStore::namespaceOf("site-b-key");
    ASSERT_TRUE(store.store(a, kImei, std::string(40, 'a')));
    ASSERT_TRUE(store.store(a, kImei, std::string(50, 'b'))); // 90 with the one before
    // A second IMEI in the same namespace: 90 + 20 = 110 exceeds 100, so the store fails with
    // Quota.
    auto r = store.store(a, "1", std::string(20, 'c'));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().fault, CloudStore::StoreFault::Quota);
    // Replacing pushes the oldest out: 50 + 45 fits.
    ASSERT_TRUE(store.store(a, kImei, std::string(45, 'd')));
    EXPECT_EQ(store.used(a), 95u);
    ASSERT_TRUE(store.store(b, kImei, std::string(50, 'e')));
    // Namespace b holds only 60 bytes, but the folder would hold 95 + 50 + 10 = 155, above 150.
    r = store.store(b, "2", std::string(10, 'f'));
    ASSERT_FALSE(r) << "the whole folder's quota (150)";
    EXPECT_EQ(r.error().fault, CloudStore::StoreFault::Quota);
    EXPECT_EQ(loaded(store, a, 1), std::string(45, 'd'));
    EXPECT_EQ(loaded(store, a, 2), std::string(50, 'b'));

    // What was there at start is counted, and made private.
    ::chmod(home.file("configs/" + a).c_str(), 0755);
    // A store opened on an existing folder counts the 145 bytes already there and puts the folder
    // back to 0700.
    CloudStore again(home.file("configs"), {2, 100, 150});
    EXPECT_EQ(again.usedTotal(), 145u);
    EXPECT_EQ(modeOf(home.file("configs/" + a)), 0700u);
}

TEST(CloudStore, LinksAreNeverFollowed)
{
    TempDir home;
    CloudStore store(home.file("configs"), {});
    kmx::test::writeFile(home.file("secret"), "outside");
    // The newest file's place holds a link to a file outside: load reports the link, store
    // refuses, and the outside file keeps its bytes.
    std::filesystem::create_symlink(home.file("secret"), home.file("configs/" + kImei + ".fcg"));
    EXPECT_NE(loaded(store, {}, 1).find("symbolic link"), std::string::npos);
    EXPECT_FALSE(store.store({}, kImei, "new"));
    EXPECT_EQ(kmx::test::readFile(home.file("secret")), "outside");
    // A site folder that is a link.
    std::filesystem::create_directory(home.file("elsewhere"));
    const std::string site = CloudStore::namespaceOf("Site-Key.2024");
    // A namespace folder that is a link to another folder: the store fails and writes nothing
    // there.
    std::filesystem::create_directory_symlink(home.file("elsewhere"), home.file("configs/" + site));
    EXPECT_FALSE(store.store(site, kImei, "new"));
    EXPECT_TRUE(std::filesystem::is_empty(home.file("elsewhere")));
}

TEST(MissLimiter, AScanSlowsToTheRateAndCorrectRequestsCostNothing)
{
    MissLimiter m;
    const std::string ip = "192.0.2.7";
    // An address with no miss has no entry, so admit never makes it wait.
    for (int i = 0; i < 100; ++i) // found: free
        EXPECT_EQ(m.admit(ip, 0).waitMs, 0);
    // Each miss at time 0 moves due 500 later; after nine, wait = 4500 - 5000 + 500 = 0, so all
    // ten are free.
    for (int i = 0; i < MissLimiter::kBurst; ++i) {
        EXPECT_EQ(m.admit(ip, 0).waitMs, 0) << i;
        m.missed(ip, 0);
    }
    // Used up: each request waits one interval more than the one before, whatever it finds.
    MissLimiter::Admission a = m.admit(ip, 0);
    EXPECT_EQ(a.waitMs, MissLimiter::kIntervalMs);
    EXPECT_TRUE(a.episodeStarted);
    EXPECT_TRUE(a.charged);
    a = m.admit(ip, 0);
    EXPECT_EQ(a.waitMs, 2 * MissLimiter::kIntervalMs);
    EXPECT_FALSE(a.episodeStarted) << "logged once per episode";
    EXPECT_EQ(m.admit("192.0.2.8", 0).waitMs, 0) << "another address is not slowed";
    // n counts the two waits already admitted. The k-th wait is k * 500: the 40th waits exactly
    // 20000 and is admitted, the 41st would wait 20500 and is refused, so n ends at 40.
    int n = 2;
    while (!m.admit(ip, 0).refused)
        ++n;
    EXPECT_EQ(n, int(MissLimiter::kMaxWaitMs / MissLimiter::kIntervalMs));
    EXPECT_TRUE(m.inEpisode(ip, 0));

    // Time passes: everything is earned back, the episode has ended, the next starts anew.
    const std::int64_t later = 60000;
    // due reached 25000, long before 60000: wait is negative and the episode is cleared.
    EXPECT_EQ(m.admit(ip, later).waitMs, 0);
    EXPECT_FALSE(m.inEpisode(ip, later));
    for (int i = 0; i < MissLimiter::kBurst; ++i)
        m.missed(ip, later);
    EXPECT_TRUE(m.admit(ip, later).episodeStarted);
}

TEST(MissLimiter, ManyAddressesStayBounded)
{
    MissLimiter m;
    // Each miss sets due to i + 500, so when the map is full, forgetIdle drops every address
    // missed more than 500 ms earlier.
    for (int i = 0; i < 3 * int(MissLimiter::kMaxAddresses); ++i)
        m.missed("10.0." + std::to_string(i), i);
    EXPECT_LE(m.addresses(), MissLimiter::kMaxAddresses);
}

} // namespace
