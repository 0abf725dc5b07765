// kmxdisp: the dispatcher for scripts, on the same session code as DispServerKMX.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

#include "dispatcher/kmxdisp/scriptjob.h"
#include "dispatcher/session/consolesettings.h"

using namespace kmx::disp;

namespace
{

constexpr const char* kHelp =
    R"(usage: kmxdisp --server HOST[:PORT] [--login L] [--timeout S] COMMAND

Logs in to the modem server's dispatcher port (PORT default 10301) as the dispatcher
console does, and runs one command:

  list [--json]       the modem table, one line per modem: the row number and the
                      13 columns IMEI, Type, Name, Serial, Number1, Number2, TCPport,
                      COMport, To modem, Remote IP, CSQ, State, Last message, separated
                      by tabs (live columns empty while a modem is not connected).
                      --json: one JSON object per modem and line, with the keys row,
                      imei, type, name, serial, number1, number2, tcpport, comport,
                      tomodem, remoteip, csq, state, lastmessage (serial, tcpport,
                      comport, csq, state are numbers; live values are null while the
                      modem is not connected).
  set IMEI [tcpport=N] [comport=N] [tomodem=IMEI]
                      changes a modem's bridges with the parameter panel's checks (a TCP
                      port other than 0 within the server's range); a key left out keeps
                      the modem's value; tomodem= (empty) stops the forwarding. The
                      server drops the modem so that the values take effect.
  server              the server's settings (the password masked).
  server set [KEY=VALUE...] [--new-password]
                      changes the server's settings with the settings page's checks.
                      Keys: modemsport, dispport, tcpmin, tcpmax, startcomport,
                      displogin; a key left out keeps its value. --new-password reads
                      the new password twice from the terminal (or two lines of
                      standard input). The server restarts its listeners.

--timeout S: give up when the server has not answered for S seconds (default 30).
The login is --login, else "ServerLogin" of the dispatcher's settings file, else admin.
The password is $KMX_DISP_PASSWORD, else the one stored in the settings file
(<AppData>/VELMORA/ServerKMX/dispconfig.cfg), else pelun; never on the command line.

Exit status: 0 done; 1 refused by a check or by the server, wrong login or password,
server unreachable or silent for the time-out; 2 bad arguments or a value that is not a number.
)";

int badArguments(const QString& text)
{
    std::fprintf(stderr, "kmxdisp: %s (see --help)\n", text.toUtf8().constData());
    return 2;
}

QString readSecretLine(const char* prompt)
{
    const bool tty = ::isatty(STDIN_FILENO);
    termios old{};
    if (tty) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    char buf[256] = {};
    const bool got = std::fgets(buf, sizeof buf, stdin) != nullptr;
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fprintf(stderr, "\n");
    }
    QString line = got ? QString::fromLocal8Bit(buf) : QString();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool splitServer(const QString& text, QString& host, quint16& port)
{
    QString portText;
    if (text.startsWith('[')) {
        const qsizetype end = text.indexOf(']');
        if (end < 0)
            return false;
        host = text.mid(1, end - 1);
        if (text.size() > end + 1) {
            if (text[end + 1] != ':')
                return false;
            portText = text.mid(end + 2);
        }
    } else if (text.count(':') == 1) {
        host = text.section(':', 0, 0);
        portText = text.section(':', 1);
    } else {
        host = text;
    }
    port = 10301;
    if (!portText.isNull()) {
        bool ok = false;
        const uint v = portText.toUInt(&ok);
        if (!ok || v == 0 || v > 65535)
            return false;
        port = static_cast<quint16>(v);
    }
    return !host.isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption server("server", "", "host[:port]");
    const QCommandLineOption login("login", "", "login");
    const QCommandLineOption timeout("timeout", "", "s", "30");
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption newPassword(QStringLiteral("new-password"));
    cli.addOptions({help, server, login, timeout, json, newPassword});
    if (!cli.parse(app.arguments()))
        return badArguments(cli.errorText());
    if (cli.isSet(help)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    QString host;
    quint16 port = 0;
    if (!cli.isSet(server) || !splitServer(cli.value(server), host, port))
        return badArguments("--server HOST[:PORT] is needed");
    bool ok = false;
    const int seconds = cli.value(timeout).toInt(&ok);
    if (!ok || seconds <= 0 || seconds > 86400)
        return badArguments("--timeout takes a number of seconds");

    QStringList args = cli.positionalArguments();
    ScriptCommand command;
    const QString verb = args.isEmpty() ? QString() : args.takeFirst();
    QStringList allowedKeys;
    if (verb == QLatin1String("list") && args.isEmpty()) {
        command.kind = ScriptCommand::List;
        command.json = cli.isSet(json);
    } else if (verb == QLatin1String("set") && !args.isEmpty()) {
        command.kind = ScriptCommand::Set;
        command.imei = args.takeFirst();
        allowedKeys = {"tcpport", "comport", "tomodem"};
    } else if (verb == QLatin1String("server") && args.isEmpty()) {
        command.kind = ScriptCommand::Server;
    } else if (verb == QLatin1String("server") && args.first() == QLatin1String("set")) {
        command.kind = ScriptCommand::ServerSet;
        args.removeFirst();
        allowedKeys = {"modemsport", "dispport", "tcpmin", "tcpmax", "startcomport", "displogin"};
        if (args.isEmpty() && !cli.isSet(newPassword))
            return badArguments("server set needs KEY=VALUE or --new-password");
    } else {
        return badArguments(verb.isEmpty() ? "no command" : "unknown command " + verb);
    }
    for (const QString& a : args) {
        const qsizetype eq = a.indexOf('=');
        const QString key = a.left(eq).toLower();
        if (eq <= 0 || !allowedKeys.contains(key))
            return badArguments("unknown setting " + a);
        command.values.append({key, a.mid(eq + 1)});
    }

    const ConsoleSettings settings;
    QString problem;
    const LoginFields stored = settings.read(&problem);
    QString password = qEnvironmentVariable("KMX_DISP_PASSWORD");
    if (password.isEmpty()) {
        if (!problem.isEmpty())
            std::fprintf(stderr, "kmxdisp: %s\n", problem.toUtf8().constData());
        password = stored.password;
    }
    if (command.kind == ScriptCommand::ServerSet && cli.isSet(newPassword)) {
        command.newPassword = readSecretLine("New dispatcher password: ");
        command.newPasswordAgain = readSecretLine("Repeat it: ");
    }

    ScriptJob job(command);
    QObject::connect(&job, &ScriptJob::finished, &app, [&](int) { app.quit(); });
    // The limit counts from the last answer, so that a long list is not cut off.
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(seconds * 1000);
    QObject::connect(&silence, &QTimer::timeout, &app, [&] {
        std::fprintf(stderr, "kmxdisp: %s:%u: no answer within %d s\n", host.toUtf8().constData(),
                     port, seconds);
        app.exit(1);
    });
    QObject::connect(&job, &ScriptJob::activity, &silence, qOverload<>(&QTimer::start));
    silence.start();
    job.start(host, port, cli.isSet(login) ? cli.value(login) : stored.login, password);
    const int rc = app.exec();
    return rc != 0 ? rc : job.exitCode();
}
