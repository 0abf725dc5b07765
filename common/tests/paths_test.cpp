#include "common/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/tests/tempdir.h"
#include "kmx_version.h"

namespace
{

void touch(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
}

// The shipped files of a program are found beside it in the build tree and in a home folder
// given to it, and under <prefix>/share/kmx or <prefix>/lib/kmx once installed (in /usr or
// unpacked anywhere); a folder that merely is called bin is no installed tree.
TEST(ShippedFile, FoundBesideTheProgramOrInTheInstalledTree)
{
    kmx::test::TempDir dir;
    const std::string root = dir.path();
    const std::string installedBin = root + "/usr/bin";
    touch(root + "/usr/" KMX_INSTALL_DATADIR "/lang_rq37.lng");
    touch(root + "/usr/" KMX_INSTALL_LIBDIR "/com0com/setupc");
    touch(root + "/build/bin/lang_rq37.lng");
    touch(root + "/home/lang_rq37.lng");
    std::filesystem::create_directories(installedBin);
    std::filesystem::create_directories(root + "/other/bin");

    EXPECT_EQ(kmx::installedPrefix(installedBin), root + "/usr");
    EXPECT_EQ(kmx::installedPrefix(installedBin + "/"), root + "/usr");
    EXPECT_EQ(kmx::installedPrefix(root + "/build/bin"), "");
    EXPECT_EQ(kmx::installedPrefix(root + "/other/bin"), "");
    EXPECT_EQ(kmx::installedPrefix(root + "/usr"), "");

    struct Row {
        std::string home, relative, installedDir, programFolder, expected;
    } rows[] = {
        // Installed, no copy in the home folder: the installed one.
        {installedBin, "lang_rq37.lng", KMX_INSTALL_DATADIR, installedBin,
         root + "/usr/" KMX_INSTALL_DATADIR "/lang_rq37.lng"},
        {installedBin, "com0com", KMX_INSTALL_LIBDIR, installedBin,
         root + "/usr/" KMX_INSTALL_LIBDIR "/com0com"},
        // A home folder with its own copy wins.
        {root + "/home", "lang_rq37.lng", KMX_INSTALL_DATADIR, installedBin,
         root + "/home/lang_rq37.lng"},
        // The build tree: beside the program.
        {root + "/build/bin", "lang_rq37.lng", KMX_INSTALL_DATADIR, root + "/build/bin",
         root + "/build/bin/lang_rq37.lng"},
        // Nowhere: where it was looked for first, for the message.
        {root + "/other/bin", "lang_rq37.lng", KMX_INSTALL_DATADIR, root + "/other/bin",
         root + "/other/bin/lang_rq37.lng"},
        {installedBin, "missing.txt", KMX_INSTALL_DATADIR, installedBin,
         installedBin + "/missing.txt"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(kmx::shippedFile(r.home, r.relative, r.installedDir, r.programFolder), r.expected)
            << r.home << " " << r.relative;
}

} // namespace
