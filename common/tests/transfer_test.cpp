// File headers, names, versions in names and release signatures.
#include <gtest/gtest.h>

#include "common/filetransfer.h"
#include "common/releasesignature.h"
#include "common/updatenames.h"

using namespace kmx;

namespace
{

TEST(FileHeader, WrittenAndReadBack)
{
    const std::string h = transfer::fileHeader("KMX_fw3_0007.0013.bin", 70000);
    EXPECT_EQ(h, "file#KMX_fw3_0007.0013.bin#70000#");
    const auto r = transfer::parseFileHeader(h + "DATA", transfer::kMaxUpdateFileSize);
    ASSERT_EQ(r.state, transfer::HeaderState::Complete);
    EXPECT_EQ(r.header.name, "KMX_fw3_0007.0013.bin");
    EXPECT_EQ(r.header.size, 70000u);
    EXPECT_EQ(r.header.length, h.size());
}

TEST(FileHeader, HalfAndBadHeaders)
{
    using S = transfer::HeaderState;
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
    for (const char* ok : {"KMX_fw3_0007.0013.bin", "a", "...x", "ConfiguratorKMX_v1.0.0.10.run"})
        EXPECT_TRUE(transfer::isPlainName(ok)) << ok;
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
    EXPECT_EQ(updates::firmwareBuildFromName("x_fw10_0001.0200"), (B{10, 1, 200}));
    for (const char* bad : {"KMX.bin", "KMX_fw_0007.0012", "KMX_fw3", "KMX_fw3_x", "KMX_fw3_0007"})
        EXPECT_FALSE(updates::firmwareBuildFromName(bad)) << bad;
}

TEST(NameVersions, ReleaseVersionsCompareAsNumbers)
{
    const auto v10 = updates::releaseVersionFromName("ConfiguratorKMX_v1.0.0.10.run");
    const auto v9 = updates::releaseVersionFromName("ConfiguratorKMX_v1.0.0.9.exe");
    ASSERT_TRUE(v10 && v9);
    EXPECT_EQ(*v10, (updates::DottedVersion{1, 0, 0, 10}));
    EXPECT_EQ(*v9, (updates::DottedVersion{1, 0, 0, 9}));
    EXPECT_GT(updates::compareVersions(*v10, *v9), 0);
    EXPECT_EQ(updates::compareVersions({1, 0}, {1, 0, 0, 0}), 0);
    EXPECT_FALSE(updates::releaseVersionFromName("ConfiguratorKMX.run"));
    EXPECT_FALSE(updates::releaseVersionFromName("ConfiguratorKMX_vX.run"));
}

TEST(ReleaseSignature, VerifiesOnlyTheSignedFileWithItsKey)
{
    const auto keys = release::generateKeyPair();
    const auto other = release::generateKeyPair();
    const std::string file("release bytes\0with zero", 23);
    const std::string sig = release::signFile(asBytes(file), keys).value();
    EXPECT_EQ(sig.size(), 129u);
    EXPECT_TRUE(release::verifySignature(asBytes(file), sig, keys.publicKey));
    EXPECT_FALSE(release::verifySignature(asBytes(file), sig, other.publicKey));
    EXPECT_FALSE(release::verifySignature(asBytes(file + "x"), sig, keys.publicKey));
    EXPECT_FALSE(release::verifySignature(asBytes(file), "", keys.publicKey));
    EXPECT_FALSE(release::verifySignature(asBytes(file), sig.substr(2), keys.publicKey));
    const auto pub = release::parsePublicKey(release::hexLine(keys.publicKey));
    ASSERT_TRUE(pub);
    EXPECT_EQ(*pub, keys.publicKey);
    EXPECT_FALSE(release::parsePublicKey("zz"));
}

} // namespace
