// Replacing a file: links followed, mode and owner kept, nothing planted beside the file
// used. (What an ordinary user may not write is tested through kmxcfg run as one.)
#include "common/atomicfile.h"

#include "tempdir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kmx::test
{
namespace
{

ByteView bytesOf(const std::string& s)
{
    return asBytes(s);
}

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

struct stat statOf(const std::string& path)
{
    struct stat st {
    };
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(ReplaceFileContents, FollowsLinksAndReplacesTheirTarget)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // link name, target
        std::string target;                                     // the file that changes
    };
    TempDir dir;
    ::mkdir(dir.file("real").c_str(), 0755);
    const Case cases[] = {
        {"absolute", {{"a.ini", dir.file("real/a.ini")}}, "real/a.ini"},
        {"relative", {{"b.ini", "real/b.ini"}}, "real/b.ini"},
        {"chain", {{"c.ini", "c2.ini"}, {"c2.ini", "real/c.ini"}}, "real/c.ini"},
        {"dangling", {{"d.ini", "real/new.ini"}}, "real/new.ini"},
    };
    for (const Case& c : cases) {
        for (const auto& [link, target] : c.links)
            ASSERT_EQ(::symlink(target.c_str(), dir.file(link).c_str()), 0) << c.what;
        if (std::string(c.what) != "dangling")
            writeFile(dir.file(c.target), "old");
        const std::string path = dir.file(c.links.front().first);
        EXPECT_TRUE(replaceFileContents(path, bytesOf("new"))) << c.what;
        EXPECT_TRUE(S_ISLNK(statOf(path).st_mode)) << c.what;
        EXPECT_EQ(readFile(dir.file(c.target)), "new") << c.what;
    }
    // A loop of links is an error, not a hang.
    ::symlink("loop2", dir.file("loop1").c_str());
    ::symlink("loop1", dir.file("loop2").c_str());
    EXPECT_FALSE(replaceFileContents(dir.file("loop1"), bytesOf("x")));
}

TEST(ReplaceFileContents, KeepsModeAndOwnerAndGivesANewFileItsMode)
{
    TempDir dir;
    const mode_t oldMask = ::umask(022);
    const std::string kept = dir.file("kept.fcg");
    writeFile(kept, "old");
    ::chmod(kept.c_str(), 0664); // wider than the umask lets a new file be
    EXPECT_TRUE(replaceFileContents(kept, bytesOf("new"), true));
    EXPECT_EQ(statOf(kept).st_mode & 07777, 0664u);

    EXPECT_TRUE(replaceFileContents(dir.file("secret.ini"), bytesOf("s"), false, 0600));
    EXPECT_EQ(statOf(dir.file("secret.ini")).st_mode & 07777, 0600u);
    EXPECT_TRUE(replaceFileContents(dir.file("plain.ini"), bytesOf("p")));
    EXPECT_EQ(statOf(dir.file("plain.ini")).st_mode & 07777, 0644u);
    ::umask(oldMask);

    if (::geteuid() == 0) {
        // The service runs as root and rewrites a file that belongs to someone else.
        const std::string theirs = dir.file("theirs.ini");
        writeFile(theirs, "old");
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(replaceFileContents(theirs, bytesOf("new")));
        EXPECT_EQ(statOf(theirs).st_uid, 65534u);
        EXPECT_EQ(statOf(theirs).st_gid, 65534u);
    }
}

TEST(ReplaceFileContents, NeverWritesThroughANamePlantedBesideTheFile)
{
    TempDir dir;
    const std::string path = dir.file("config.ini");
    const std::string victim = dir.file("victim");
    writeFile(path, "old");
    writeFile(victim, "precious");
    // The name the temporary file once had: a link there must not redirect the write.
    const std::string planted = path + ".tmp" + std::to_string(::getpid());
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    EXPECT_TRUE(replaceFileContents(path, bytesOf("new")));
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(readFile(victim), "precious");
    // Nothing is left behind either.
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"config.ini", "victim",
                                     "config.ini.tmp" + std::to_string(::getpid())}));
}

TEST(ReplaceFileContents, RefusesWhatIsNotARegularFile)
{
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_FALSE(replaceFileContents(fifo, bytesOf("x")));
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"pipe"}));
}

TEST(ReplaceFileContents, ReplacesAFileWhoseNameIsAsLongAsTheSystemAllows)
{
    TempDir dir;
    // 120 two-byte letters and ".fcg": 244 bytes; and a name of the whole 255 bytes.
    std::string cyrillic;
    for (int i = 0; i < 120; ++i)
        cyrillic += "ф";
    for (const std::string& name : {cyrillic + ".fcg", std::string(255, 'n')}) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(replaceFileContents(path, bytesOf("first"))) << name.size();
        EXPECT_TRUE(replaceFileContents(path, bytesOf("second"))) << name.size();
        EXPECT_EQ(readFile(path), "second");
    }
    EXPECT_EQ(namesIn(dir.path()).size(), 2u); // no temporary file left behind
}

} // namespace
} // namespace kmx::test
