#pragma once
// kmxcfg as a child process, for tests through the real serial port.
#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <string>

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

} // namespace kmx::test
