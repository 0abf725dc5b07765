// File headers, names, versions in names and release signatures.
#include <filesystem>
#include <gtest/gtest.h>

#include "common/filetransfer.h"
#include "common/releasesignature.h"
#include "common/tests/tempdir.h"
#include "common/updatenames.h"

using namespace kmx;
using namespace kmx::test;

namespace
{

TEST(FileHeader, WrittenAndReadBack)
{
    // A header is file#, the name, #, the size in decimal and a closing #.
    const std::string h = transfer::fileHeader("KMX_fw3_0007.0013.bin", 70000);
    EXPECT_EQ(h, "file#KMX_fw3_0007.0013.bin#70000#");
    // Bytes after the closing # are file data: length counts only the header, so a reader knows
    // where the data starts.
    const auto r = transfer::parseFileHeader(h + "DATA", transfer::kMaxUpdateFileSize);
    ASSERT_EQ(r.state, transfer::HeaderState::Complete);
    EXPECT_EQ(r.header.name, "KMX_fw3_0007.0013.bin");
    EXPECT_EQ(r.header.size, 70000u);
    EXPECT_EQ(r.header.length, h.size());
}

TEST(FileHeader, HalfAndBadHeaders)
{
    using S = transfer::HeaderState;
    // Incomplete means the text so far could still become a header; Bad means a character or
    // length already rules one out: a letter, nothing or a sign in the size, a wrong tag, a
    // 400-character name without its #, or a 30-digit size. 66048 passes and 66049 fails, so the
    // bound is inclusive.
    const std::pair<std::string, S> cases[] = {
        {"fi", S::Incomplete},
        {"file#name", S::Incomplete},
        {"file#name#12", S::Incomplete},
        {"file#name#12a", S::Bad},
        {"file#name##", S::Bad},
        {"file#name#+5#", S::Bad},
        {"file#name#66049#", S::Bad}, // above the bound given below
        {"file#name#66048#", S::Complete},
        {"notexists#", S::Bad},
        {"file#" + std::string(400, 'n'), S::Bad},
        {"file#n#" + std::string(30, '1') + "#", S::Bad},
    };
    for (const auto& [in, state] : cases)
        EXPECT_EQ(transfer::parseFileHeader(in, transfer::kMaxConfigFileSize).state, state) << in;
}

TEST(FileNames, OnlyPlainNames)
{
    // Only . and .. are special dot names, so ...x is plain.
    for (const char* ok : {"KMX_fw3_0007.0013.bin", "a", "...x", "ConfiguratorKMX_v1.0.0.10.run"})
        EXPECT_TRUE(transfer::isPlainName(ok)) << ok;
    // Anything with a slash, backslash, drive colon, NUL or newline, the empty and dot names, and
    // a 256-character name are refused.
    const std::string bad[] = {"",
                               ".",
                               "..",
                               "a/b",
                               "../x",
                               "a\\b",
                               "C:x",
                               "/etc/passwd",
                               std::string("a\0b", 3),
                               "a\nb",
                               std::string(256, 'a')};
    for (const std::string& name : bad)
        EXPECT_FALSE(transfer::isPlainName(name)) << name;
}

TEST(NameVersions, FirmwareBuildAsTheConfiguratorReadsIt)
{
    using B = updates::FirmwareBuild;
    EXPECT_EQ(updates::firmwareBuildFromName("KMX_fw3_0007.0012.bin"), (B{3, 7, 12}));
    // The third number is read five characters after the underscore, so the dot between 0001 and
    // 0200 is skipped; leading zeros are dropped.
    EXPECT_EQ(updates::firmwareBuildFromName("x_fw10_0001.0200"), (B{10, 1, 200}));
    // Each lacks fw or a number where one should start: after the w, behind the underscore, or
    // five characters further.
    for (const char* bad : {"KMX.bin", "KMX_fw_0007.0012", "KMX_fw3", "KMX_fw3_x", "KMX_fw3_0007"})
        EXPECT_FALSE(updates::firmwareBuildFromName(bad)) << bad;
}

TEST(NameVersions, ReleaseVersionsCompareAsNumbers)
{
    const auto v10 = updates::releaseVersionFromName("ConfiguratorKMX_v1.0.0.10.run");
    // The .exe ending is dropped before the numbers are read, while .run simply stops the list at
    // its first non-number.
    const auto v9 = updates::releaseVersionFromName("ConfiguratorKMX_v1.0.0.9.exe");
    ASSERT_TRUE(v10 && v9);
    EXPECT_EQ(*v10, (updates::DottedVersion{1, 0, 0, 10}));
    EXPECT_EQ(*v9, (updates::DottedVersion{1, 0, 0, 9}));
    // Compared as numbers, 10 is above 9 though the text 10 sorts before 9.
    EXPECT_GT(updates::compareVersions(*v10, *v9), 0);
    // Missing trailing numbers count as 0, so 1.0 equals 1.0.0.0.
    EXPECT_EQ(updates::compareVersions({1, 0}, {1, 0, 0, 0}), 0);
    EXPECT_FALSE(updates::releaseVersionFromName("ConfiguratorKMX.run"));
    EXPECT_FALSE(updates::releaseVersionFromName("ConfiguratorKMX_vX.run"));
}

// The signed message is the name, a newline and the hash as lowercase hex.
TEST(ReleaseSignature, TheMessageIsTheNameAndTheSha512OfTheBytes)
{
    // SHA-512 of "abc": the test vector of FIPS 180-2.
    EXPECT_EQ(release::signedMessage("KMX_fw3_0007.0013.bin", release::sha512(asBytes("abc"))),
              "KMX_fw3_0007.0013.bin\n"
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(ReleaseSignature, VerifiesOnlyTheSignedNameAndBytesWithItsKey)
{
    const auto keys = release::generateKeyPair();
    const auto other = release::generateKeyPair();
    // The explicit length keeps the bytes after the embedded zero in the file.
    const std::string file("release bytes\0with zero", 23);
    const std::string name = "ConfiguratorKMX_v1.0.0.9.run";
    const std::string sig = release::signPublishedFile(name, asBytes(file), keys).value();
    EXPECT_EQ(sig.size(), 129u);
    EXPECT_TRUE(release::verifyPublishedFile(name, asBytes(file), sig, keys.publicKey));
    // Verification fails with another key, one more byte, an empty or cut signature, and for a
    // name with a folder part, which cannot be signed either.
    EXPECT_FALSE(release::verifyPublishedFile(name, asBytes(file), sig, other.publicKey));
    EXPECT_FALSE(release::verifyPublishedFile(name, asBytes(file + "x"), sig, keys.publicKey));
    // The same bytes under a newer name: the rollback this form exists to stop.
    EXPECT_FALSE(release::verifyPublishedFile("ConfiguratorKMX_v9.9.9.9.run", asBytes(file), sig,
                                              keys.publicKey));
    EXPECT_FALSE(release::verifyPublishedFile(name, asBytes(file), "", keys.publicKey));
    EXPECT_FALSE(release::verifyPublishedFile(name, asBytes(file), sig.substr(2), keys.publicKey));
    EXPECT_FALSE(release::signPublishedFile("dir/" + name, asBytes(file), keys));
    EXPECT_FALSE(release::verifyPublishedFile("dir/" + name, asBytes(file), sig, keys.publicKey));
    // The public key survives a round trip through its hexLine text; zz is not a key.
    const auto pub = release::parsePublicKey(release::hexLine(keys.publicKey));
    ASSERT_TRUE(pub);
    EXPECT_EQ(*pub, keys.publicKey);
    EXPECT_FALSE(release::parsePublicKey("zz"));
}

TEST(ReleaseSignature, AFileOnDiskVerifiesUnderTheNameAskedForAndNotThroughALink)
{
    TempDir dir;
    const auto keys = release::generateKeyPair();
    const std::string name = "KMX_fw3_0007.0013.bin";
    std::string image(200000, '\0');
    // i * 7 truncated to a char fills the image with varied bytes, zeros among them.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);
    const std::string path = dir.file("saved.bin");
    writeFile(path, image);
    writeFile(path + ".sig", release::signPublishedFile(name, asBytes(image), keys).value());
    // Hashing the file with its expected size gives the same digest as hashing the bytes in
    // memory.
    EXPECT_EQ(release::sha512OfFile(path, image.size()).value(), release::sha512(asBytes(image)));
    // With no signature path given, the one beside the file, path plus .sig, is used.
    EXPECT_TRUE(release::verifyFileOnDisk(path, name, keys.publicKey));
    EXPECT_FALSE(release::verifyFileOnDisk(path, "KMX_fw3_0007.0014.bin", keys.publicKey));
    // An expected size one byte short fails even though file and signature match.
    EXPECT_FALSE(release::verifyFileOnDisk(path, name, keys.publicKey, {}, image.size() - 1));
    EXPECT_FALSE(release::verifyFileOnDisk(path, name, keys.publicKey, dir.file("none.sig")));
    std::filesystem::create_symlink(path, dir.file("link.bin"));
    std::filesystem::create_symlink(path + ".sig", dir.file("link.bin.sig"));
    // Link and link .sig point at a good pair, yet the file reached through a symbolic link is
    // refused.
    EXPECT_FALSE(release::verifyFileOnDisk(dir.file("link.bin"), name, keys.publicKey));
}

} // namespace
