#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/secrets.h"
#include "tempdir.h"

using namespace kmx;
using kmx::test::TempDir;

TEST(SecretStore, ProtectsWithAPrivateKeyFileAndOpensAgain)
{
    TempDir dir;
    SecretStore store(dir.file("key"));
    auto stored = store.protect("pelun");
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_TRUE(SecretStore::isProtected(*stored));
    EXPECT_EQ(stored->find("pelun"), std::string::npos);

    struct stat st {
    };
    ASSERT_EQ(::stat(dir.file("key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);

    auto clear = store.unprotect(*stored);
    ASSERT_TRUE(clear.ok()) << clear.error();
    EXPECT_EQ(*clear, "pelun");
    EXPECT_NE(*store.protect("pelun"), *stored); // a fresh nonce every time
}

TEST(SecretStore, UnmarkedValueIsTheClearText)
{
    TempDir dir;
    SecretStore store(dir.file("key"));
    EXPECT_EQ(*store.unprotect("pelun"), "pelun");
    EXPECT_EQ(*store.unprotect(""), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("key")));
}

TEST(SecretStore, DamagedOrForeignValuesAreErrors)
{
    TempDir dir;
    SecretStore store(dir.file("key"));
    const std::string good = *store.protect("secret");

    std::string flipped = good;
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
    const std::string cases[] = {
        flipped, "enc:", "enc:not base64!", "enc:AAAA", good.substr(0, good.size() - 8),
    };
    for (const auto& c : cases) {
        auto r = store.unprotect(c);
        EXPECT_FALSE(r.ok()) << c;
        EXPECT_FALSE(r.error().empty());
    }

    SecretStore other(dir.file("other-key"));
    (void)other.protect("x"); // makes a different key
    EXPECT_FALSE(other.unprotect(good).ok());

    SecretStore noKey(dir.file("missing-key"));
    EXPECT_FALSE(noKey.unprotect(good).ok());
}
