/*
 * Runs the real server as a child process in a temporary home folder, starts simulated modem
 * processes against it one by one, and runs the console client once to completion. The constructor
 * writes the settings file, start() launches the server and waits for its log to announce the
 * dispatcher port, and connectModems() then adds modems. Readiness is judged by polling the
 * server's log files and its settings file through the event-loop wait. The destructor kills the
 * modems before it stops the server.
 */
#include "livekit.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QSet>
#include <QTcpServer>
#include <QTimer>
#include <csignal>

#include "common/codepage.h"
#include "common/inifile.h"

namespace kmx::disp::test
{

LiveServer::LiveServer(const std::string& extraIni)
{
    // Both ports are chosen before the file is written, so the settings name exactly the ports the
    // tests later connect to.
    modemPort = freePort();
    dispatcherPort = freePort();
    // Lines end in CRLF and extraIni is appended raw with no section header before it, so keys
    // such as "tcpmin=30000\r\n" land in the [Config] section.
    kmx::test::writeFile(iniPath(), "[Config]\r\nmodemsport=" + std::to_string(modemPort) +
                                        "\r\ndispport=" + std::to_string(dispatcherPort) + "\r\n" +
                                        extraIni);
}

LiveServer::~LiveServer()
{
    // The server first gets SIGTERM and ten seconds to end on its own, then a hard kill, then a
    // last wait to reap it.
    stopModems();
    if (server_.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(server_.processId()), SIGTERM);
        if (!server_.waitForFinished(10000))
            server_.kill();
        server_.waitForFinished(5000);
    }
}

std::string LiveServer::iniPath() const
{
    return home.file("Server_Velmora_KMX_232(485).ini");
}

std::string LiveServer::log() const
{
    std::string all;
    // Every .log file in the home's Log folder, read in name order and converted from cp1251, so
    // the result can be searched with the tests' UTF-8 literals.
    QDir dir(QString::fromStdString(home.file("Log")));
    for (const QString& f : dir.entryList({"*.log"}, QDir::Files, QDir::Name))
        all += cp1251ToUtf8(kmx::test::readFile(dir.filePath(f).toStdString()));
    return all;
}

bool LiveServer::waitLog(const std::string& text) const
{
    // Re-reads all log files on each poll until the text appears or the default wait runs out.
    return waitUntil([&] { return log().find(text) != std::string::npos; });
}

bool LiveServer::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the server at the test's own COM folder.
    env.insert("KMX_COMDIR", QString::fromStdString(comDir.path()));
    server_.setProcessEnvironment(env);
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.setStandardOutputFile(QProcess::nullDevice());
    server_.start(program("Server_KMX"), {"--home", QString::fromStdString(home.path())});
    // Success needs both a launched process and the log line naming the dispatcher port, so a
    // caller can connect to that port as soon as this returns true.
    return server_.waitForStarted(10000) &&
           waitLog("Открыт порт диспетчера " + std::to_string(dispatcherPort));
}

bool LiveServer::connectModems(int count, const std::string& firstImei)
{
    // One modem at a time, each waited for until the server has written its section: the
    // server lists modems in the order they identified, and tests name rows by position.
    const IniFile ini(iniPath());
    // Each section other than Config is counted as one modem.
    const auto modemSections = [&] {
        int n = 0;
        for (const auto& s : ini.sections())
            n += s != "Config";
        return n;
    };
    // Baseline, so modems listed before this call do not count toward this call's target.
    const int already = modemSections();
    for (int i = 0; i < count; ++i) {
        // Adds i to the number, e.g. "860000000000001" with i = 2 gives "860000000000003"; the
        // next line restores leading zeros stoull drops, so "0012" with i = 1 becomes "13", then
        // "0013".
        std::string imei = std::to_string(std::stoull(firstImei) + static_cast<unsigned>(i));
        imei.insert(0, firstImei.size() > imei.size() ? firstImei.size() - imei.size() : 0, '0');
        auto modem = std::make_unique<QProcess>();
        modem->setStandardOutputFile(QProcess::nullDevice());
        modem->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        modem->start(program("fieldmodem"),
                     {"--port", QString::number(modemPort), "--count", "1", "--imei",
                      QString::fromStdString(imei), "--quiet", "--csq", "17"});
        if (!modem->waitForStarted(10000))
            return false;
        modems_.push_back(std::move(modem));
        // The next modem starts only after this one's section appears, which keeps the server's
        // listing order equal to the IMEI order.
        if (!waitUntil([&] { return modemSections() >= already + i + 1; }))
            return false;
    }
    return true;
}

void LiveServer::stopModems()
{
    for (auto& modem : modems_) {
        if (modem->state() != QProcess::NotRunning) {
            modem->kill();
            modem->waitForFinished(5000);
        }
    }
    modems_.clear();
}

RunResult runKmxdisp(const QStringList& args, const QStringList& env, const QByteArray& input)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env)
        e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(e);
    p.start(program("kmxdisp"), args);
    RunResult r;
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    // Closing standard input gives the client end-of-file once `input` is consumed.
    p.closeWriteChannel();
    // The server answers on this thread's event loop only in other processes: a plain
    // blocking wait is fine here.
    if (!p.waitForFinished(60000))
        p.kill();
    // An abnormal exit reports -1; if the program never started, r keeps -1 and empty outputs.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace kmx::disp::test
