/*
 * Tests how PtyPort holds the link path it publishes for its pseudo-terminal. It refuses a path
 * that holds a file, a foreign link or a folder, and leaves each as it was. It replaces a leftover
 * link of its own, and on close removes the link only while it still points to its own terminal.
 * It refuses a link whose terminal another open port still uses. isOwnLink decides which links
 * count as its own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "common/tests/tempdir.h"
#include "tools/simmodem/pty_port.h"

using namespace kmx;
using namespace kmx::sim;

namespace
{
// Returns what a symlink points to, or an empty string when it cannot be read, as for a removed
// link; readlink adds no terminating null, so n bounds the text.
std::string target(const std::string& link)
{
    char buf[256];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}
} // namespace

TEST(PtyPort, RefusesALinkPathThatHoldsSomethingElse)
{
    test::TempDir dir;
    const std::string file = dir.file("modem.cfg");
    test::writeFile(file, "keep me");
    const std::string foreignLink = dir.file("foreign");
    ASSERT_EQ(::symlink(file.c_str(), foreignLink.c_str()), 0);
    const std::string folder = dir.file("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);

    for (const std::string& path : {file, foreignLink, folder}) {
        PtyPort port;
        std::string error;
        EXPECT_FALSE(port.open(path, &error)) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    EXPECT_EQ(test::readFile(file), "keep me");
    EXPECT_EQ(target(foreignLink), file);
    struct stat st {
    };
    EXPECT_EQ(::stat(folder.c_str(), &st), 0);
}

TEST(PtyPort, ReplacesItsOwnLeftoverLinkAndRemovesOnlyItsOwnLink)
{
    test::TempDir dir;
    const std::string link = dir.file("ttyKMX");
    ASSERT_EQ(::symlink("/dev/pts/999999", link.c_str()), 0); // left by a run that died
    {
        PtyPort port;
        std::string error;
        ASSERT_TRUE(port.open(link, &error)) << error;
        EXPECT_EQ(target(link), port.slavePath());
        EXPECT_EQ(port.portPath(), link);
    }
    // An empty target means the link is gone.
    EXPECT_EQ(target(link), ""); // removed on close

    PtyPort port;
    ASSERT_TRUE(port.open(link, nullptr));
    // Another run took the path meanwhile: its link stays.
    ASSERT_EQ(::unlink(link.c_str()), 0);
    ASSERT_EQ(::symlink("/dev/pts/999998", link.c_str()), 0);
    port.close();
    EXPECT_EQ(target(link), "/dev/pts/999998");
}

TEST(PtyPort, RefusesALinkToATerminalThatIsStillInUse)
{
    test::TempDir dir;
    const std::string link = dir.file("ttyKMX");
    PtyPort first;
    ASSERT_TRUE(first.open(link, nullptr));

    PtyPort second;
    std::string error;
    EXPECT_FALSE(second.open(link, &error));
    EXPECT_NE(error.find(link), std::string::npos) << error;
    second.close();
    EXPECT_EQ(target(link), first.slavePath()); // the first run keeps its link
    // A link whose terminal is still open does not count as left over.
    EXPECT_FALSE(isLeftoverLink(link));
}

TEST(PtyPort, OwnLinksAreLinksIntoThePseudoTerminalFolder)
{
    test::TempDir dir;
    struct Case {
        const char* target;
        bool own;
    };
    // Only a link straight into /dev/pts/ that names an entry counts; an empty name, a path
    // leaving it through .., another device or a relative path does not.
    const Case cases[] = {{"/dev/pts/3", true},
                          {"/dev/pts/", false},
                          {"/dev/pts/../sda", false},
                          {"/dev/ttyS0", false},
                          {"pts/3", false}};
    for (const auto& c : cases) {
        const std::string link = dir.file("l");
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(c.target, link.c_str()), 0);
        EXPECT_EQ(isOwnLink(link), c.own) << c.target;
    }
    // A missing path is no own link.
    EXPECT_FALSE(isOwnLink(dir.file("missing")));
}
