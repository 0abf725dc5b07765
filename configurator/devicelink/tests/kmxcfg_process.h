#pragma once
// kmxcfg as a child process, for tests through the real serial port.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "common/tests/tempdir.h"

namespace kmx::test
{

struct KmxcfgRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline KmxcfgRun kmxcfg(const QStringList& args, int waitMs = 60000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KMX_PORTS", "");
    p.setProcessEnvironment(env);
    p.start(QString(std::getenv("KMX_BIN_DIR")) + "/kmxcfg", args);
    KmxcfgRun r;
    if (!p.waitForFinished(waitMs))
        return r;
    r.status = p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

// A test that runs kmxcfg: an application for the child processes and a folder for the files.
class KmxcfgTest : public ::testing::Test
{
protected:
    // The configurator's settings folder (and the backups beside it) in the test's folder.
    KmxcfgTest() { qputenv("AppData", QByteArray::fromStdString(dir.file("appdata"))); }
    ~KmxcfgTest() override { qunsetenv("AppData"); }
    QString path(const char* name) const { return QString::fromStdString(dir.file(name)); }

    int argc = 1;
    char arg0[8] = "test";
    char* argv[1] = {arg0};
    QCoreApplication app{argc, argv};
    TempDir dir;
};

} // namespace kmx::test
