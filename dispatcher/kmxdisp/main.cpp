// kmxdisp: the dispatcher for scripts, on the same session code as DispServerKMX.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <termios.h>
#include <unistd.h>

#include "common/programinfo.h"
#include "dispatcher/kmxdisp/scriptjob.h"
#include "dispatcher/kmxdisp/scripttexts.h"
#include "dispatcher/session/consolesettings.h"

using namespace kmx::disp;

namespace
{

// Printed for --help unless the chosen language is Russian; the commands and limits it lists are
// the ones main checks below.
constexpr const char* kHelpEnglish =
    R"(usage: kmxdisp --server HOST[:PORT] [--login L] [--timeout S] [--lang ru|en] COMMAND
       kmxdisp --help | --version

Logs in to the modem server's dispatcher port as the dispatcher console does, and runs
one command. PORT defaults to 10301, the server's own default dispatcher port (the
console's first design said 10005; this system's server listens on 10301).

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
                      port other than 0 within the server's range and not another
                      modem's); a key left out keeps the modem's stored value;
                      tomodem= (empty) stops the forwarding. The server drops the modem
                      so that the values take effect.
  server [--json]     the server's settings (the password masked); the ports are those
                      the server really listens on.
  server set [KEY=VALUE...] [--new-password]
                      changes the server's settings with the settings page's checks.
                      Keys: modemsport, dispport, tcpmin, tcpmax, startcomport,
                      displogin; a key left out keeps its value. --new-password reads
                      the new password twice from the terminal (or two lines of
                      standard input; none is a refusal). The server restarts its
                      listeners.

--timeout S: give up when the server has not answered for S seconds (default 30).
--lang ru|en: the language of every message (default: Russian when $LANG is Russian,
else English).
The login is --login, else "ServerLogin" of the dispatcher's settings file, else admin.
The password is $KMX_DISP_PASSWORD, else the one stored in the settings file
(<AppData>/VELMORA/ServerKMX/dispconfig.cfg), else pelun; never on the command line.
A login of more than 5 or a password of more than 9 characters is refused.

Exit status: 0 done; 1 refused by a check or by the server, wrong login or password,
server unreachable or silent for the time-out; 2 bad arguments or a value that is not a number.
)";

constexpr const char* kHelpRussian =
    R"(вызов: kmxdisp --server ХОСТ[:ПОРТ] [--login Л] [--timeout С] [--lang ru|en] КОМАНДА
       kmxdisp --help | --version

Входит на порт диспетчера сервера модемов, как консоль диспетчера, и выполняет одну
команду. ПОРТ по умолчанию 10301 - порт диспетчера сервера по умолчанию (в первом
проекте консоли было 10005; сервер этой системы слушает 10301).

  list [--json]       таблица модемов, строка на модем: номер строки и 13 столбцов
                      IMEI, Type, Name, Serial, Number1, Number2, TCPport, COMport,
                      To modem, Remote IP, CSQ, State, Last message через табуляцию
                      (текущие значения пусты, пока модем не подключён). --json: объект
                      JSON на модем и строку, ключи row, imei, type, name, serial,
                      number1, number2, tcpport, comport, tomodem, remoteip, csq, state,
                      lastmessage (текущие значения null, пока модем не подключён).
  set IMEI [tcpport=N] [comport=N] [tomodem=IMEI]
                      меняет мосты модема с проверками панели параметров (TCP порт,
                      кроме 0, в диапазоне сервера и не занятый другим модемом); не
                      указанный ключ сохраняет записанное значение; tomodem= (пусто)
                      отключает перенаправление. Сервер отключает модем, чтобы значения
                      вступили в силу.
  server [--json]     параметры сервера (пароль скрыт); порты - те, что сервер
                      действительно слушает.
  server set [КЛЮЧ=ЗНАЧЕНИЕ...] [--new-password]
                      меняет параметры сервера с проверками страницы настроек. Ключи:
                      modemsport, dispport, tcpmin, tcpmax, startcomport, displogin;
                      не указанный ключ сохраняет значение. --new-password читает новый
                      пароль дважды с терминала (или две строки стандартного ввода; без
                      них - отказ). Сервер перезапускает свои порты.

--timeout С: прекратить, если сервер не отвечает С секунд (по умолчанию 30).
--lang ru|en: язык всех сообщений (по умолчанию русский, если $LANG русский, иначе
английский).
Логин: --login, иначе "ServerLogin" файла настроек диспетчера, иначе admin. Пароль:
$KMX_DISP_PASSWORD, иначе сохранённый в файле настроек
(<AppData>/VELMORA/ServerKMX/dispconfig.cfg), иначе pelun; никогда в командной строке.
Логин длиннее 5 и пароль длиннее 9 символов не принимаются.

Код завершения: 0 выполнено; 1 отказ проверки или сервера, неверный логин или пароль,
сервер недоступен или молчит дольше времени ожидания; 2 неверные аргументы или значение,
не являющееся числом.
)";

// Status 2 is the usage-error code that both help texts name.
int badArguments(const QString& text)
{
    std::fprintf(stderr, "kmxdisp: %s (%s)\n", text.toUtf8().constData(),
                 say("см. kmxdisp --help", "see kmxdisp --help").toUtf8().constData());
    return 2;
}

// The line typed or read, or nothing when standard input ended before one.
std::optional<QString> readSecretLine(const QString& prompt)
{
    // Only a terminal gets the prompt and has echo turned off; piped input is read silently, one
    // line per call.
    const bool tty = ::isatty(STDIN_FILENO);
    termios old{};
    if (tty) {
        std::fprintf(stderr, "%s", prompt.toUtf8().constData());
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    // fgets takes at most 255 bytes of one line.
    char buf[256] = {};
    const bool got = std::fgets(buf, sizeof buf, stdin) != nullptr;
    // Echo is restored before anything else, so the terminal is not left silent; the newline
    // stands in for the unechoed Enter.
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fprintf(stderr, "\n");
    }
    if (!got)
        return std::nullopt;
    QString line = QString::fromLocal8Bit(buf);
    // Strips a trailing CR or LF, so Windows line endings from piped input do not become part of
    // the password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool splitServer(const QString& text, QString& host, quint16& port)
{
    QString portText;
    // A bracketed host: "[::1]:10400" gives host "::1" and port 10400; after "]" only ":" may
    // follow.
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
    // The default when no port is given.
    port = 10301;
    if (!portText.isNull()) {
        bool ok = false;
        const uint v = portText.toUInt(&ok);
        // "0", "70000" or "abc" are refused; only 1 to 65535 passes.
        if (!ok || v == 0 || v > 65535)
            return false;
        port = static_cast<quint16>(v);
    }
    // An empty host, as in ":10301" or "[]", is refused.
    return !host.isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    // A console application; no window is opened.
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    // Options after the command words still count, so "list --json" works.
    cli.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption server("server", "", "host[:port]");
    const QCommandLineOption login("login", "", "login");
    // The default "30" makes value() return 30 when --timeout is absent.
    const QCommandLineOption timeout("timeout", "", "s", "30");
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption newPassword(QStringLiteral("new-password"));
    const QCommandLineOption lang(QStringLiteral("lang"), "", "ru|en");
    const QCommandLineOption version(QStringLiteral("version"));
    cli.addOptions({help, server, login, timeout, json, newPassword, lang, version});
    // A parse error is held back until the language is set, so the "see --help" note of
    // badArguments comes in that language.
    const bool parsed = cli.parse(app.arguments());
    // The language first, so that every message after it is in that language.
    setScriptLanguage(scriptLanguageFromEnvironment());
    // --lang is honoured only when parsing succeeded; otherwise the environment's language stays.
    if (parsed && cli.isSet(lang)) {
        const auto chosen = parseScriptLanguage(cli.value(lang));
        if (!chosen)
            return badArguments("--lang " + cli.value(lang) + ": " +
                                say("нужен ru или en", "takes ru or en"));
        setScriptLanguage(*chosen);
    }
    if (!parsed)
        return badArguments(cli.errorText());
    if (cli.isSet(help)) {
        std::fputs(scriptLanguage() == ScriptLanguage::Russian ? kHelpRussian : kHelpEnglish,
                   stdout);
        return 0;
    }
    if (cli.isSet(version))
        return kmx::printVersion("kmxdisp");
    QString host;
    quint16 port = 0;
    if (!cli.isSet(server))
        return badArguments(say("нужен --server ХОСТ[:ПОРТ]", "--server HOST[:PORT] is needed"));
    if (!splitServer(cli.value(server), host, port))
        return badArguments("--server \"" + cli.value(server) + "\": " +
                            say("нужен ХОСТ[:ПОРТ] с портом от 1 до 65535",
                                "HOST[:PORT] with a port from 1 to 65535 is needed"));
    bool ok = false;
    const int seconds = cli.value(timeout).toInt(&ok);
    // From one second up to a day; 86400 × 1000 ms still fits in int for the timer.
    if (!ok || seconds <= 0 || seconds > 86400)
        return badArguments(
            "--timeout \"" + cli.value(timeout) +
            "\": " + say("число секунд от 1 до 86400", "a number of seconds from 1 to 86400"));

    QStringList args = cli.positionalArguments();
    ScriptCommand command;
    // takeFirst removes the verb, so args holds only what follows it.
    const QString verb = args.isEmpty() ? QString() : args.takeFirst();
    QStringList allowedKeys;
    // "list" followed by any further word falls through to the unknown-command branch.
    if (verb == QLatin1String("list") && args.isEmpty()) {
        command.kind = ScriptCommand::List;
        command.json = cli.isSet(json);
    } else if (verb == QLatin1String("set")) {
        // The IMEI must come first, so "set tcpport=5" is refused before any key is checked.
        if (args.isEmpty() || args.first().contains('='))
            return badArguments(say("set: первым нужен IMEI модема (set IMEI tcpport=N ...)",
                                    "set needs the modem's IMEI first (set IMEI tcpport=N ...)"));
        command.kind = ScriptCommand::Set;
        command.imei = args.takeFirst();
        allowedKeys = {"tcpport", "comport", "tomodem"};
    } else if (verb == QLatin1String("server") && args.isEmpty()) {
        command.kind = ScriptCommand::Server;
        command.json = cli.isSet(json);
    } else if (verb == QLatin1String("server") && args.first() == QLatin1String("set")) {
        command.kind = ScriptCommand::ServerSet;
        args.removeFirst();
        allowedKeys = {"modemsport", "dispport", "tcpmin", "tcpmax", "startcomport", "displogin"};
        // "server set" with nothing to change is refused before any connection.
        if (args.isEmpty() && !cli.isSet(newPassword))
            return badArguments(say("server set: нужны КЛЮЧ=ЗНАЧЕНИЕ или --new-password",
                                    "server set needs KEY=VALUE or --new-password"));
    } else {
        // Echoes the whole command: "list extra" gives "unknown command list extra".
        return badArguments(verb.isEmpty() ? say("не указана команда", "no command")
                                           : say("неизвестная команда ", "unknown command ") +
                                                 args.join(' ').prepend(verb + ' ').trimmed());
    }
    // Checked after the verb, so "set IMEI --json" is refused.
    if (cli.isSet(json) && command.kind != ScriptCommand::List &&
        command.kind != ScriptCommand::Server)
        return badArguments(
            say("--json только для list и server", "--json goes with list and server only"));
    for (const QString& a : args) {
        const qsizetype eq = a.indexOf('=');
        const QString key = a.left(eq).toLower();
        // eq of -1 (no "=") or 0 (empty key) is refused. Keys are matched case-insensitively and
        // values keep their case, so "TCPport=5" becomes ("tcpport", "5"). A repeated key is
        // appended again.
        if (eq <= 0 || !allowedKeys.contains(key))
            return badArguments(say("неизвестный параметр ", "unknown setting ") + a);
        command.values.append({key, a.mid(eq + 1)});
    }

    const ConsoleSettings settings;
    QString problem;
    // A read problem is kept in problem and matters only when no password comes from the
    // environment.
    const LoginFields stored = settings.read(&problem);
    QString password = qEnvironmentVariable("KMX_DISP_PASSWORD");
    // An empty environment variable is treated like an unset one.
    if (password.isEmpty()) {
        // A stored password that cannot be opened: said once, and nothing is tried.
        if (!problem.isEmpty()) {
            std::fprintf(
                stderr, "kmxdisp: %s%s\n",
                say("сохранённый пароль не читается: ", "the stored password cannot be read: ")
                    .toUtf8()
                    .constData(),
                problem.toUtf8().constData());
            return 1;
        }
        password = stored.password;
    }
    if (command.kind == ScriptCommand::ServerSet && cli.isSet(newPassword)) {
        // The second line is read only after the first; either one missing refuses the run.
        command.newPassword =
            readSecretLine(say("Новый пароль диспетчера: ", "New dispatcher password: "));
        if (command.newPassword)
            command.newPasswordAgain = readSecretLine(say("Повторите его: ", "Repeat it: "));
        // Standard input that ended is no password: nothing is sent.
        if (!command.newPassword || !command.newPasswordAgain)
            return badArguments(say("--new-password: пароль не прочитан (ввод кончился)",
                                    "--new-password: no password read (the input ended)"));
    }

    ScriptJob job(command);
    // The finished code is ignored here; exitCode() is read after the loop ends.
    QObject::connect(&job, &ScriptJob::finished, &app, [&](int) { app.quit(); });
    // The limit counts from the last answer, so that a long list is not cut off.
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(seconds * 1000);
    QObject::connect(&silence, &QTimer::timeout, &app, [&] {
        std::fprintf(
            stderr, "kmxdisp: %s:%u: %s\n", host.toUtf8().constData(), port,
            say("нет ответа за %1 с", "no answer within %1 s").arg(seconds).toUtf8().constData());
        app.exit(1);
    });
    // The no-argument start keeps the interval set above.
    QObject::connect(&job, &ScriptJob::activity, &silence, qOverload<>(&QTimer::start));
    silence.start();
    // The login is --login when given, else the stored one.
    job.start(host, port, cli.isSet(login) ? cli.value(login) : stored.login, password);
    // A check that refused before connecting has ended the run already.
    if (job.done())
        return job.exitCode();
    const int rc = app.exec();
    // A non-zero rc comes from the silence timer's exit(1); otherwise the job's own code is the
    // status.
    return rc != 0 ? rc : job.exitCode();
}
