// The README's commands run as written against the demo that ./run.sh starts (see
// readme_commands.sh), in a network namespace of their own so that the demo's fixed ports
// are free whatever else runs on the machine.
#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace
{

TEST(ReadmeCommands, RunAsWrittenAgainstTheDemoWhichStopsOnSigint)
{
    int argc = 1;
    char arg0[8] = "test";
    char* argv[1] = {arg0};
    QCoreApplication app(argc, argv);
    if (QProcess::execute("unshare", {"-rn", "true"}) != 0)
        GTEST_SKIP() << "no network namespace of its own (unshare -rn): the demo's ports would "
                        "meet those of other programs";
    const QString source = qEnvironmentVariable("KMX_SOURCE_DIR");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("unshare", {"-rn", "bash", source + "/tests/readme_commands.sh", source,
                        qEnvironmentVariable("KMX_BIN_DIR")});
    ASSERT_TRUE(p.waitForFinished(900000)) << "did not end within 15 minutes";
    const std::string out = p.readAll().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << out;
    std::printf("%s", out.c_str());
}

} // namespace
