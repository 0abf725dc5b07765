// Runs the built kmxcfg as a child process: defaults, show and set on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/tests/tempdir.h"
#include "configurator/config/paraminfo.h"

using kmx::test::readFile;
using kmx::test::TempDir;

namespace
{

// status stays -1 when the child could not be started or did not exit normally; out is the child's
// stdout and err is its stderr, read back from a file.
struct ChildRun {
    int status = -1;
    std::string out;
    std::string err;
};

class KmxcfgFiles : public ::testing::Test
{
protected:
    // Runs the binary through the shell with runAs in front. args are pasted in unquoted, so
    // callers quote paths with q and quote values holding ';'. stderr goes to a file in the
    // temporary folder because popen gives only one stream. stdout is read to its end before
    // pclose collects the exit status.
    ChildRun kmxcfg(const std::string& args)
    {
        // The folder of the built binary comes from the environment; without it every run fails
        // the test and returns status -1.
        const char* bin = std::getenv("KMX_BIN_DIR");
        ChildRun r;
        if (bin == nullptr) {
            ADD_FAILURE() << "KMX_BIN_DIR is not set";
            return r;
        }
        const std::string errFile = dir.file("stderr.txt");
        const std::string command =
            runAs + "'" + std::string(bin) + "/kmxcfg' " + args + " 2>'" + errFile + "'";
        std::FILE* p = popen(command.c_str(), "r");
        if (p == nullptr) {
            ADD_FAILURE() << "cannot start " << command;
            return r;
        }
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            r.out.append(buf, n);
        const int raw = pclose(p);
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.err = readFile(errFile);
        return r;
    }

    // Wraps a temporary-folder path in single quotes so the shell passes it as one argument.
    std::string q(const std::string& name) const { return "'" + dir.file(name) + "'"; }

    TempDir dir;
    // Empty unless a test must drop root rights; it is placed in front of the quoted binary path.
    std::string runAs; // a prefix of the command line, such as setpriv
};

// Splits on line breaks; a final line break yields no empty last line.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

TEST_F(KmxcfgFiles, DefaultsWriteTheDefaultFile)
{
    ChildRun r = kmxcfg("defaults -o " + q("d.fcg"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string f = readFile(dir.file("d.fcg"));
    // The default file is 1046 bytes. Bytes 19 to 22 repeat the first four bytes that the main
    // block of the image tests starts with.
    ASSERT_EQ(f.size(), 1046u);
    EXPECT_EQ(f.substr(0, 4), std::string("\x43\x56\x0A\x01", 4));
    EXPECT_EQ(f.substr(16, 7), std::string("\x01\x00\x02\xAD\x01\x01\x02", 7));
    // Without -o, defaults is refused as a bad argument, status 2.
    EXPECT_EQ(kmxcfg("defaults").status, 2);
}

TEST_F(KmxcfgFiles, ShowPrintsEveryParameterInTheDocumentedOrder)
{
    ASSERT_EQ(kmxcfg("defaults -o " + q("d.fcg")).status, 0);
    ChildRun r = kmxcfg("show " + q("d.fcg"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = lines(r.out);
    // The names, as --help lists them, come first and in that order.
    const std::string help = kmxcfg("--help").out;
    std::vector<std::string> names;
    for (const kmx::config::ParamInfo& p : kmx::config::allParameters())
        if (p.inImage)
            names.emplace_back(p.name);
    ASSERT_GE(out.size(), names.size());
    std::size_t helpPos = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(out[i].substr(0, out[i].find('=')), names[i]);
        std::size_t at = help.find(" " + names[i], helpPos);
        EXPECT_NE(at, std::string::npos) << names[i] << " missing or out of order in --help";
        helpPos = at == std::string::npos ? helpPos : at;
    }
    const std::string expected[] = {"RS232BAUD=5",    "RS485BAUD=1",    "PassW=8057", "UPSTR=",
                                    "WAY[1]=1;0;4;0", "WAY[3]=3;0;4;0", "SIMNUM1=+7", "UPFORMAT=2"};
    for (const std::string& e : expected)
        EXPECT_NE(std::find(out.begin(), out.end(), e), out.end()) << e;
    // The last line is the timestamp: the name, '=' and 19 characters.
    EXPECT_EQ(out.back().substr(0, 10), "timestamp=");
    EXPECT_EQ(out.back().size(), 10u + 19u);
}

TEST_F(KmxcfgFiles, SetChangesAndRefuses)
{
    ASSERT_EQ(kmxcfg("defaults -o " + q("d.fcg")).status, 0);
    const std::string original = readFile(dir.file("d.fcg"));

    // Every case is added after a valid NumDev=5. A single bad assignment must refuse the whole
    // command, with status 2, the offending name or message on stderr, the input unchanged and no
    // output written.
    const std::pair<std::string, std::string> refused[] = {
        {"CON_TIME1=70000", "CON_TIME1"},
        {"UserAPN=" + std::string(40, 'a'), "UserAPN"},
        {"NOSUCH=1", "NOSUCH"},
        {"RS232BAUD=6", "RS232BAUD"},
        {"PassW=12a", "PassW"},
        {"'ModGrid[65]=1;1;3;1;signed;1'", "ModGrid[65]"},
        // An address is host:port with a port the file can hold as typed.
        {"CON_ADR1=10.0.0.1:99999", "CON_ADR1: \"10.0.0.1:99999\": the port"},
        {"CON_ADR2=10.0.0.1:65536", "CON_ADR2"},
        {"CON_ADR3=10.0.0.1:-1", "CON_ADR3"},
        {"NTPADR=pool.ntp.org:abc", "NTPADR"},
        {"CON_ADR1=10.0.0.1:", "CON_ADR1"},
        {"CON_ADR1=10.0.0.1", "Отсутствует разделитель ':'"},
    };
    for (const auto& [arg, name] : refused) {
        ChildRun r = kmxcfg("set " + q("d.fcg") + " NumDev=5 " + arg + " -o " + q("o.fcg"));
        EXPECT_EQ(r.status, 2) << arg;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        EXPECT_EQ(readFile(dir.file("d.fcg")), original);
        EXPECT_TRUE(readFile(dir.file("o.fcg")).empty()) << arg;
    }

    // UPSTR=9,0 is shown sorted as 0,9. The empty 'WAY[2]=' removes row 2, so the former row 3 is
    // shown as WAY[2].
    ChildRun set =
        kmxcfg("set " + q("d.fcg") +
               " CON_ADR1=10.0.0.1:5000 CON_ADR2=h:65535 NTPADR=:0 UserAPN=интернет UPSTR=9,0 "
               "'ModGrid[1]=1;100;3;2;float;8' 'WAY[2]=' -o " +
               q("o.fcg"));
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(readFile(dir.file("d.fcg")), original);
    std::vector<std::string> out = lines(kmxcfg("show " + q("o.fcg")).out);
    for (const char* e :
         {"CON_ADR1=10.0.0.1:5000", "CON_ADR2=h:65535", "NTPADR=:0", "UserAPN=интернет",
          "UPSTR=0,9", "ModGrid[1]=1;100;3;2;float;8", "WAY[2]=3;0;4;0"})
        EXPECT_NE(std::find(out.begin(), out.end(), e), out.end()) << e;

    // Without -o, set writes back into its input file and keeps the values it does not name.
    ASSERT_EQ(kmxcfg("set " + q("o.fcg") + " NTPEN=1").status, 0);
    out = lines(kmxcfg("show " + q("o.fcg")).out);
    EXPECT_NE(std::find(out.begin(), out.end(), "NTPEN=1"), out.end());
    EXPECT_NE(std::find(out.begin(), out.end(), "CON_ADR1=10.0.0.1:5000"), out.end());
}

TEST_F(KmxcfgFiles, UnreadableFilesAreReported)
{
    // Unreadable input and input that is not a configuration both exit with status 2, and the
    // message names the file.
    kmx::test::writeFile(dir.file("junk.fcg"), "not a configuration");
    ChildRun junk = kmxcfg("show " + q("junk.fcg"));
    EXPECT_EQ(junk.status, 2);
    EXPECT_NE(junk.err.find("not a configuration file"), std::string::npos);
    // Input that cannot be read is a bad argument like input that is not a configuration.
    const ChildRun missing = kmxcfg("show " + q("missing.fcg"));
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("missing.fcg"), std::string::npos) << missing.err;
    EXPECT_EQ(kmxcfg("set " + q("missing.fcg") + " NTPEN=1 -o " + q("n.fcg")).status, 2);
    EXPECT_EQ(kmxcfg("set " + q("junk.fcg") + " NTPEN=1").status, 2);
    EXPECT_EQ(readFile(dir.file("junk.fcg")), "not a configuration");
}

TEST_F(KmxcfgFiles, ShowKeepsEachValueOnItsLine)
{
    ASSERT_EQ(kmxcfg("defaults -o " + q("d.fcg")).status, 0);
    // A foreign file whose first number text holds a line break where the default "+7" stands.
    std::string f = readFile(dir.file("d.fcg"));
    // "+7" is the default SIMNUM1 text; its first occurrence is replaced by a line break and "X".
    const auto at = f.find("+7");
    ASSERT_NE(at, std::string::npos);
    f.replace(at, 2, "\nX");
    kmx::test::writeFile(dir.file("e.fcg"), f);
    ChildRun r = kmxcfg("show " + q("e.fcg"));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto shown = lines(r.out);
    // The line break is shown escaped as \x0A, so "X" never appears on a line of its own.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "SIMNUM1=\\x0AX"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "X"), shown.end());
}

TEST_F(KmxcfgFiles, AsAnOrdinaryUserAProtectedFileIsRefusedAndAFileInAProtectedFolderIsWritten)
{
    ASSERT_EQ(kmxcfg("defaults -o " + q("d.fcg")).status, 0);
    const std::string original = readFile(dir.file("d.fcg"));
    // A read-only file in a folder everyone may write, and a file everyone may write in a
    // folder only its owner may write.
    ::chmod(dir.path().c_str(), 0755);
    for (const char* folder : {"open", "closed"}) {
        ::mkdir(dir.file(folder).c_str(), 0755);
        std::filesystem::copy_file(dir.file("d.fcg"), dir.file(folder + std::string("/c.fcg")));
    }
    ::chmod(dir.file("open").c_str(), 0777);
    ::chmod(dir.file("open/c.fcg").c_str(), 0444);
    ::chmod(dir.file("closed/c.fcg").c_str(), 0666);
    // Root writes any file: the program runs as an ordinary user.
    if (::geteuid() == 0)
        runAs = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";

    ChildRun refused = kmxcfg("set " + q("open/c.fcg") + " NTPEN=1");
    // Writing a read-only file fails with status 1, not 2, and stderr carries the system message.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Permission denied"), std::string::npos) << refused.err;
    EXPECT_EQ(readFile(dir.file("open/c.fcg")), original);
    // The folder still holds only c.fcg, so the refused write left no other file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("open")),
                            std::filesystem::directory_iterator{}),
              1);

    ChildRun written = kmxcfg("set " + q("closed/c.fcg") + " NTPEN=1");
    EXPECT_EQ(written.status, 0) << written.err;
    const std::vector<std::string> shown = lines(kmxcfg("show " + q("closed/c.fcg")).out);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "NTPEN=1"), shown.end());
    // Creating a new file in the folder that only its owner may write fails with status 1 and
    // creates nothing.
    EXPECT_EQ(kmxcfg("set " + q("closed/c.fcg") + " NTPEN=0 -o " + q("closed/new.fcg")).status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("closed/new.fcg")));
}

TEST_F(KmxcfgFiles, EveryCommandAnswersHelpWithTheUsage)
{
    // Each command prints the usage on stdout and exits 0 when asked for help, even with other
    // options given first, as in "read --port x --help", and with the short -h.
    for (const char* args :
         {"--help", "identify --help", "read --port x --help", "write -h", "monitor --help",
          "reset --help", "show --help", "set --help", "defaults --help", "fwinfo --help",
          "cloud get --help", "updates --help", "fetch --help"}) {
        const ChildRun r = kmxcfg(args);
        EXPECT_EQ(r.status, 0) << args << ": " << r.err;
        EXPECT_NE(r.out.find("Usage: kmxcfg COMMAND"), std::string::npos) << args;
    }
}
