/*
 * Tests SecretStore, which turns a clear text into a marked, encrypted string under a key kept in
 * a file, and back again. Each test builds its stores on files in a fresh TempDir. The key file is
 * made by protect, is checked for its mode and for being the file itself before any use, and a
 * value without the marker passes through unprotect unchanged.
 */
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
    // The stored form must not carry the clear text anywhere in it.
    EXPECT_EQ(stored->find("pelun"), std::string::npos);

    struct stat st {
    };
    // Only the permission bits are compared: the new key file must be readable and writable by its
    // owner alone.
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
    // Reading unmarked values never needs the key, so no key file is created for them.
    EXPECT_FALSE(std::filesystem::exists(dir.file("key")));
}

TEST(SecretStore, DamagedOrForeignValuesAreErrors)
{
    TempDir dir;
    SecretStore store(dir.file("key"));
    const std::string good = *store.protect("secret");

    std::string flipped = good;
    // Toggling between A and B always changes the character, damaging the encoded data near its
    // end.
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
    // Values starting with enc: are taken as protected, so an empty, non-base64, too short or
    // cut-off body is an error instead of passing through as clear text.
    const std::string cases[] = {
        flipped, "enc:", "enc:not base64!", "enc:AAAA", good.substr(0, good.size() - 8),
    };
    for (const auto& c : cases) {
        auto r = store.unprotect(c);
        EXPECT_FALSE(r.ok()) << c;
        EXPECT_FALSE(r.error().empty());
    }

    // A store on another file makes its own key on first use, so it cannot open a value sealed
    // under the first key; a store whose key file is absent cannot either.
    SecretStore other(dir.file("other-key"));
    (void)other.protect("x"); // makes a different key
    EXPECT_FALSE(other.unprotect(good).ok());

    SecretStore noKey(dir.file("missing-key"));
    EXPECT_FALSE(noKey.unprotect(good).ok());
}

// As ssh does with private keys: a key that others may read, or that is not the file
// itself, is not used, and the message says how to mend it.
TEST(SecretStore, AKeyFileThatIsALinkOrOpenToOthersIsRefusedWithTheMend)
{
    TempDir dir;
    SecretStore owner(dir.file("key"));
    const std::string stored = *owner.protect("secret");
    ::symlink(dir.file("key").c_str(), dir.file("link").c_str());
    // The mode is set on dir/key before each case; the link case keeps 0600 so that only the link
    // itself is refused, while 0660 and 0604 open the file to group alone and to others alone.
    const struct {
        std::string keyFile;
        unsigned mode; // given to dir/key first
        const char* message;
    } cases[] = {
        {dir.file("link"), 0600, " is a symbolic link and is not used: put the key file itself"},
        {dir.file("key"), 0644,
         " is open to group or others (mode 0644) and is not used: "
         "chmod 600 '"},
        {dir.file("key"), 0660, " is open to group or others (mode 0660)"},
        {dir.file("key"), 0604, " is open to group or others (mode 0604)"},
    };
    for (const auto& c : cases) {
        ::chmod(dir.file("key").c_str(), c.mode);
        SecretStore store(c.keyFile);
        auto opened = store.unprotect(stored);
        ASSERT_FALSE(opened.ok()) << c.keyFile << " " << c.mode;
        EXPECT_NE(opened.error().find("key file " + c.keyFile + c.message), std::string::npos)
            << opened.error();
        auto again = store.protect("other");
        ASSERT_FALSE(again.ok());
        // protect must fail with the same message, so a refused key file is never replaced by a
        // new one.
        EXPECT_EQ(again.error(), opened.error()) << "no new key is made beside it either";
    }
    ::chmod(dir.file("key").c_str(), 0600);
    // Once the mode is mended the first store opens the value again, so the refusals left both the
    // key and the link as they were.
    EXPECT_EQ(*owner.unprotect(stored), "secret");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
}
