// The real updsign program: a key pair, and a signature the configurator's check accepts.
#include <QProcess>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/releasesignature.h"
#include "common/tests/tempdir.h"
#include "updtestkit.h"

using namespace kmx;
using namespace kmx::test;

namespace
{

// Runs the built updsign program with its output passed through. It returns the exit code, or -1
// if the program has not finished within 20 s.
int run(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(binProgram("updsign"), args);
    return p.waitForFinished(20000) ? p.exitCode() : -1;
}

} // namespace

TEST(UpdSign, KeyPairAndSignatureOfARelease)
{
    ensureApp();
    TempDir dir;
    const QString keys = QString::fromStdString(dir.file("keys"));
    ASSERT_EQ(run({"keygen", keys}), 0);
    struct stat st {
    };
    ASSERT_EQ(::stat(dir.file("keys/publisher.key").c_str(), &st), 0);
    // The mask drops the file-type bits, so only the permissions must be exactly 0600, owner read
    // and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string secretBefore = readFile(dir.file("keys/publisher.key"));
    // A second keygen into the same folder exits with 1 and leaves the secret key's bytes
    // unchanged.
    EXPECT_EQ(run({"keygen", keys}), 1) << "an existing key is never replaced";
    EXPECT_EQ(readFile(dir.file("keys/publisher.key")), secretBefore);

    const std::string release = dir.file("ConfiguratorKMX_v1.0.0.10.run");
    // The explicit length of 14 keeps the embedded zero byte in the release content.
    writeFile(release, std::string("#!/bin/sh\0echo", 14));
    ASSERT_EQ(run({"sign", keys + "/publisher.key", QString::fromStdString(release)}), 0);
    const auto pub = release::parsePublicKey(readFile(dir.file("keys/publisher.pub")));
    ASSERT_TRUE(pub) << pub.error();
    // The signature covers the name the file is published under with its bytes.
    EXPECT_TRUE(release::verifyPublishedFile("ConfiguratorKMX_v1.0.0.10.run",
                                             asBytes(readFile(release)), readFile(release + ".sig"),
                                             *pub));
    // The same bytes and signature fail under another name, because the signature covers the name
    // too.
    EXPECT_FALSE(release::verifyPublishedFile("ConfiguratorKMX_v1.0.0.11.run",
                                              asBytes(readFile(release)),
                                              readFile(release + ".sig"), *pub));

    // Signing with the public key file, or signing a file that does not exist, exits with 1. A
    // missing argument exits with 2, and --help exits with 0.
    EXPECT_EQ(run({"sign", keys + "/publisher.pub", QString::fromStdString(release)}), 1);
    EXPECT_EQ(run({"sign", keys + "/publisher.key", QString::fromStdString(release + ".none")}), 1);
    EXPECT_EQ(run({"sign"}), 2);
    EXPECT_EQ(run({"--help"}), 0);
}
