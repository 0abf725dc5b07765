/*
 * Tests SystemPorts in three ways. It parses a semicolon-separated list of name=description
 * declarations. It lists declared ports only while their files exist. It maps bare system names to
 * paths under /dev while leaving paths unchanged.
 */
#include <gtest/gtest.h>

#include "common/tests/tempdir.h"
#include "configurator/devicelink/system_ports.h"

using namespace kmx;

TEST(SystemPorts, ParsesDeclaredEntries)
{
    // The empty entry between ";;" is skipped, and only the first "=" splits an entry, so four
    // pieces give three ports and "/tmp/c=x=y" keeps the description "x=y".
    const auto p = SystemPorts::parseDeclared("/tmp/a=STMicro sim;;/tmp/b;/tmp/c=x=y");
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].name, "/tmp/a");
    EXPECT_EQ(p[0].description, "STMicro sim");
    EXPECT_EQ(p[1].name, "/tmp/b");
    EXPECT_EQ(p[1].description, "");
    EXPECT_EQ(p[2].description, "x=y");
    EXPECT_TRUE(SystemPorts::parseDeclared("").empty());
}

TEST(SystemPorts, DeclaredPortsAreListedWhileTheyExist)
{
    test::TempDir dir;
    // COM7 is created before the ports are built, while COM8 is declared but never created.
    const std::string a = dir.file("COM7"), b = dir.file("COM8");
    test::writeFile(a, "");
    SystemPorts ports(a + "=STMicroelectronics (simulated);" + b + "=STMicro");
    // COM9 is declared first and created only afterwards, so existence is checked when ports()
    // lists, not when a port is declared.
    ports.declare(dir.file("COM9"));
    test::writeFile(dir.file("COM9"), "");

    std::vector<PortInfo> found;
    // ports() also lists the machine's own ports, so only those under the temporary folder are
    // kept.
    for (const PortInfo& p : ports.ports())
        if (p.name.rfind(dir.path(), 0) == 0)
            found.push_back(p);
    ASSERT_EQ(found.size(), 2u); // COM8 does not exist
    EXPECT_EQ(found[0].name, a);
    EXPECT_TRUE(isModemPort(found[0]));
    EXPECT_EQ(found[1].name, dir.file("COM9"));
    EXPECT_TRUE(isModemPort(found[1])); // declared without a description: the modem's port
    EXPECT_FALSE(isModemPort({"/dev/ttyS0", "ttyS0", "Intel"}));
}

TEST(SystemPorts, SystemNamesAreDeclaredUnderDev)
{
    // Names such as "pts/3" get "/dev/" put in front even though they contain a slash, while names
    // starting with "/" or "./" stay as given and an empty name stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"ttyACM0", "/dev/ttyACM0"}, {"pts/3", "/dev/pts/3"}, {"COM5", "/dev/COM5"},
        {"/tmp/COM7", "/tmp/COM7"},  {"./COM7S", "./COM7S"},  {"", ""},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(SystemPorts::systemPortPath(name), path) << name;
}
