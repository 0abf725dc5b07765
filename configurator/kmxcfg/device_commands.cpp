// kmxcfg read, write, monitor and reset: the window's own device operations, run by the
// link session the window runs, with a console view.
#include <QTimer>
#include <cstdio>
#include <string>

#include "commands.h"
#include "common/atomicfile.h"
#include "configurator/config/backupstore.h"
#include "configurator/config/configfile.h"
#include "configurator/config/paramset.h"
#include "configurator/devicelink/device_texts.h"
#include "configurator/devicelink/monitoring_texts.h"
#include "console_link.h"
#include "json_output.h"

namespace kmxcfg
{

// The help for the device commands; Usage prints it after every command-line problem, followed by
// the shared link options.
const char* const kDeviceCommandsHelp =
    "  read --port PORT|--listen PORT -o FILE [--json] [options]\n"
    "      Reads both configuration blocks from the modem and saves them as FILE (.fcg).\n"
    "      With --json (-o then optional) the parameters are printed instead of the\n"
    "      message, as one JSON object: each parameter under its name as show and set\n"
    "      name it, flags as true/false, choices and numbers as numbers (SIMPIN and\n"
    "      SIMPIN2 as strings), texts as strings, UPSTR as an array of item indexes,\n"
    "      ModGrid, WAY and LOGICGRID as arrays of {row, cells}, and the timestamp.\n"
    "  write --port PORT|--listen PORT FILE [--no-backup] [--yes] [options]\n"
    "      Writes the configuration of FILE (.fcg) into the modem. First the modem's\n"
    "      configuration is read and saved as a backup (see backups); when that fails\n"
    "      nothing is written. --no-backup writes without one.\n"
    "  restore FILE --port PORT|--listen PORT [--no-backup] [--yes] [options]\n"
    "      Writes a backup (or any .fcg) back into the modem, its blocks byte for byte:\n"
    "      the same write, with a backup of what the modem holds now first.\n"
    "  backups --imei IMEI\n"
    "      Lists the backups of the modem with this IMEI, oldest first (the last 20 are\n"
    "      kept), from the folder Backups beside the configurator's settings.\n"
    "  monitor --port PORT|--listen PORT [--count N] [--json] [options]\n"
    "      Prints every monitoring record the poll brings (twice a second), as the\n"
    "      labels of the monitoring page, then a blank line; event-log lines as they\n"
    "      arrive. Stops after N records, else runs until interrupted. With --json each\n"
    "      record is one line holding one object: imei, device_id, type, type_code,\n"
    "      firmware {version, numbers}, gsm_registration, gprs_registration, signal,\n"
    "      connections [3 booleans], uptime_s, supply_v, temperature_c, inputs [{input,\n"
    "      mode, value}] (volts, or a count in modes 2 and 3), operator {profile, name},\n"
    "      network_time (ISO 8601) and, when the value grid is shown, modbus [{row,\n"
    "      address, register, value, current}]; each event-log line is an object\n"
    "      {event, code, time}. The modem going away and coming back is told on\n"
    "      standard error and, with --json, as {\"modem\": \"gone\"|\"back\", time}.\n"
    "  reset --port PORT|--listen PORT [--yes] [options]\n"
    "      Restarts the modem (with --password, the password is given first), also a\n"
    "      modem waiting in its bootloader. Exit 0 once the modem has accepted the\n"
    "      restart (or was seen to go and come back); 1 when it refused it (\"Password\n"
    "      required\") or did not answer.\n";

namespace
{

// Bound to one command name so every parse failure can end with `return usage(problem)`; the call
// prints to standard error and gives exit status 2.
struct Usage {
    std::string command;
    int operator()(const std::string& problem) const
    {
        // The problem comes first, then both help texts, so the cause is not buried under the
        // usage.
        std::fprintf(stderr, "kmxcfg %s: %s\nUsage:\n%s\n%s\n", command.c_str(), problem.c_str(),
                     kDeviceCommandsHelp, kLinkOptionsHelp);
        return 2;
    }
};

// Every label of the page but the two that live elsewhere (caption bar, cloud page).
bool pageLabel(const std::string& control)
{
    // The caption-bar and cloud-page labels are left out of the console record; every other label
    // of the monitoring page is printed.
    return control != "ComPortDeviceCaption" && control != "IMEICLOUD";
}

// Builds the same page texts the window would show, for one record. The context holds the modem's
// place, the Modbus block of the configuration in memory (the grid rows come from it) and the
// session's configExchanged flag.
void printRecord(ConsoleLink& console, const kmx::monitoring::MonitoringCaptions& captions,
                 const kmx::monitoring::RecordBuffer& record, bool json)
{
    namespace m = kmx::monitoring;
    m::MonitoringContext context;
    context.portName = console.modemPlace();
    context.modbus = &console.image().modbus;
    context.configExchanged = console.session().state().configExchanged;
    const m::PageTexts page = m::refreshMonitoring(captions, m::decodeRecord(record), context);
    if (!json) {
        for (const m::ControlText& t : page.texts)
            if (pageLabel(t.control))
                std::printf("%s\n", t.text.c_str());
        if (page.grid)
            for (std::size_t r = 0; r < page.grid->size(); ++r) {
                const m::GridRow& g = (*page.grid)[r];
                std::printf("%zu\t%s\t%s\t%s\t%s\n", r + 1, g.address.c_str(), g.reg.c_str(),
                            g.value.value_or("").c_str(), g.current.c_str());
            }
        std::printf("%s\n\n", page.netTime.c_str());
    } else {
        // The JSON line is built from the decoded record itself, not from the page texts used by
        // the text branch.
        std::printf("%s\n", monitoringJson(m::decodeRecord(record), captions, context).c_str());
    }
    // Flushed after each record, so a reader on a pipe sees each record as it arrives.
    std::fflush(stdout);
}

// The end of a read, write or password exchange: the message, and the exit status.
void endWith(ConsoleLink& console, const std::string& command, bool ok, const std::string& text)
{
    // A later or repeated answer after quit() prints nothing, so one operation never shows two
    // messages.
    if (console.quitting())
        return;
    if (ok)
        std::printf("%s\n", text.c_str());
    else
        printError(command, text);
    console.quit(ok ? 0 : 1);
}

// The end hook is set before run() starts the read and fires when the read ends. On success the
// JSON is printed first, then the file is saved; a failed save still exits 1, even after the JSON
// went out.
int runRead(ConsoleLink& console, const std::string& output, bool json)
{
    kmx::LinkSession& session = console.session();
    session.setOperationEndHook([&](bool ok, const std::string& text) {
        if (ok && !console.quitting() && json) {
            // The parameters for a script instead of the message.
            kmx::config::ParamSet params;
            // The read blocks are turned into parameters so configurationJson can name each value
            // as show and set do.
            console.image().WriteConfigToObjects(params);
            std::printf("%s\n", configurationJson(params, console.image()).c_str());
            std::fflush(stdout);
        }
        // output is empty only with --json and no -o, because runDeviceCommand requires -o
        // otherwise.
        if (ok && !console.quitting() && !output.empty()) {
            const kmx::Bytes file =
                kmx::config::encodeConfigFile(console.image().main, console.image().modbus);
            const auto saved = kmx::replaceFileContents(output, file);
            if (!saved) {
                printError("read", "cannot write " + output + ": " + saved.error());
                console.quit(1);
                return;
            }
        }
        // With --json a successful read skips the message, so standard output holds only the JSON
        // object.
        if (ok && json && !console.quitting())
            console.quit(0);
        else
            endWith(console, "read", ok, text);
    });
    // quit() sets the status; without a quit(0) it stays at its start value of 1.
    if (!console.run([&] { session.startRead(); }))
        return 1;
    return console.status();
}

int runWrite(ConsoleLink& console, const std::string& command, const std::string& input,
             bool backup)
{
    kmx::config::ParamSet params;
    // The engaged optional means the file could not be opened or parsed; nothing has touched the
    // modem yet.
    if (loadConfigFile(input, console.image(), params))
        return 2;
    // A restore writes the file's blocks as they stand (a backup is the modem's own bytes,
    // reserved ones included); a write builds them from the parameters, as the window does.
    if (command != "restore")
        console.params = &params;
    kmx::LinkSession& session = console.session();
    // The store is a local lent to the session by pointer, and it outlives run() for the same
    // reason.
    const kmx::config::BackupStore backups(kmx::config::backupsFolder());
    if (backup) {
        session.setBackupStore(&backups);
        // Waiting for a record is turned on only with a backup, so --no-backup starts writing as
        // soon as the modem is connected.
        console.operationAfterRecord = true;
    }
    session.setOperationEndHook(
        [&](bool ok, const std::string& text) { endWith(console, command, ok, text); });
    if (!console.run([&] { session.startWrite(); }))
        return 1;
    return console.status();
}

// A reset succeeds in one of two ways: the modem answers the restart with status 0, or it is seen
// to go away after the request and then comes back. Either way endWith quits once, and any later
// signal is ignored.
int runReset(ConsoleLink& console)
{
    kmx::LinkSession& session = console.session();
    const kmx::LanguageFile& lang = console.lang();
    // A bootloader is restarted too: into the application, when it holds one.
    console.operationOnBootloader = true;
    bool sent = false;
    bool wentAway = false;
    // The sent flag makes restart() send the request at most once, even when the password path and
    // the operation end hook both reach it.
    auto restart = [&] {
        if (sent)
            return;
        sent = true;
        // The port stays open for the answer: only status 0 means the modem restarts.
        session.requestRestart(0);
    };
    // Answers that come before the request was sent are ignored. A nonzero status is turned into
    // its text and gives exit 1.
    session.link().setRestartAnswerHook([&](std::uint8_t status) {
        if (sent)
            endWith(console, "reset", status == 0,
                    status == 0 ? lang.GetMessageA(26) : kmx::StatusToText(lang, status));
    });
    // A modem that restarts before its answer is out is seen to go away and come back.
    console.onConnectionEnded = [&] { wentAway = wentAway || sent; };
    auto cameBack = [&] {
        if (sent && wentAway)
            endWith(console, "reset", true, lang.GetMessageA(26));
    };
    console.onModemAccepted = cameBack;
    // A modem that comes back as a bootloader counts as back just as an accepted application does.
    console.onBootloader = [&](std::uint8_t, std::uint8_t) { cameBack(); };
    // After the password exchange, success goes on to the restart and failure ends the run with
    // the session's text.
    session.setOperationEndHook([&](bool ok, const std::string& text) {
        if (ok)
            restart();
        else
            endWith(console, "reset", false, text);
    });
    const auto password = console.options().password;
    const bool connected = console.run([&] {
        // A modem that asks for its password refuses a restart sent without it.
        if (password && !session.state().bootloader)
            session.sendPassword(*password);
        else
            restart();
    });
    // When no modem answered, run() has already printed why; the exit status is 1.
    return connected ? console.status() : 1;
}

// A count of 0 means no limit. Records that arrive after the limit, before the loop stops, are
// dropped. For example, with count 2 the second record makes printed 2 and calls quit(0), and a
// third record returns at the first check.
int runMonitor(ConsoleLink& console, long count, bool json)
{
    const auto captions = kmx::monitoring::readMonitoringCaptions(console.lang());
    long printed = 0;
    console.onRecord = [&](const kmx::monitoring::RecordBuffer& record) {
        if (count > 0 && printed >= count)
            return;
        printRecord(console, captions, record, json);
        if (count > 0 && ++printed == count)
            console.quit(0);
    };
    // With --json, events come from the session's event hook with their code; otherwise onLogLine
    // prints the ready-made lines and no JSON is written.
    if (json) {
        console.session().setEventHook([](std::uint8_t code, const std::string& text) {
            std::printf("%s\n", eventJson(code, text).c_str());
            std::fflush(stdout);
        });
    } else {
        console.onLogLine = [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        };
    }
    // The modem going away and coming back is told on standard error, and as a JSON line.
    bool accepted = false;
    bool away = false;
    auto presence = [&](bool back) {
        away = !back;
        // Both branches become a std::string, and the temporary lives until fprintf returns.
        std::fprintf(stderr, "kmxcfg monitor: %s\n",
                     back ? ("the modem is back: " + console.modemPlace()).c_str()
                          : "the modem went away; waiting for it to come back");
        if (json) {
            std::printf("%s\n", modemPresenceJson(back).c_str());
            std::fflush(stdout);
        }
    };
    // A drop before the first acceptance, or a second drop while already away, is not reported.
    console.onConnectionEnded = [&] {
        if (accepted && !away)
            presence(false);
    };
    console.onModemAccepted = [&] {
        if (accepted && away)
            presence(true);
        accepted = true;
    };
    // Monitoring runs until interrupted or until --count is reached, not within --timeout.
    console.wholeRunLimited = false;
    // An empty operation: the records come from the session's poll alone.
    if (!console.run({}))
        return 1;
    return console.status();
}

} // namespace

// Parses the shared link options and the options of this command, with exit status 2 on any usage
// error. The ConsoleLink, and with it the Qt application object and the link session, is built
// only after every check has passed. The command name then picks the runner.
int runDeviceCommand(const std::string& name, const Args& args)
{
    const Usage usage{name};
    LinkOptions options;
    std::string file;
    long count = 0;
    bool json = false;
    bool backup = true;
    const bool writes = name == "write" || name == "restore";
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string problem;
        if (takeLinkOption(args, i, options, problem)) {
            if (!problem.empty())
                return usage(problem);
        } else if (name == "read" && args[i] == "-o" && i + 1 < args.size()) {
            file = args[++i];
        } else if (name == "monitor" && args[i] == "--count" && i + 1 < args.size()) {
            char* end = nullptr;
            // The value is refused when it is empty, has trailing characters or is not above 0;
            // for example "5x" leaves end at 'x', and "0" fails the count check.
            count = std::strtol(args[++i].c_str(), &end, 10);
            if (args[i].empty() || *end || count <= 0)
                return usage("--count \"" + args[i] + "\": a whole number above 0");
        } else if ((name == "monitor" || name == "read") && args[i] == "--json") {
            json = true;
        } else if (name != "monitor" && args[i] == "--yes") {
            options.yes = true;
        } else if (writes && args[i] == "--no-backup") {
            backup = false;
        } else if (writes && file.empty() && !args[i].empty() && args[i][0] != '-') {
            file = args[i];
        } else {
            return usage("unknown argument \"" + args[i] + "\"");
        }
    }
    // Exactly one of --port and --listen must be given.
    if (const std::string problem = linkTargetProblem(options); !problem.empty())
        return usage(problem);
    // read needs -o unless --json is given; write and restore always need FILE.
    if (((name == "read" && !json) || writes) && file.empty())
        return usage(name == "read" ? "-o FILE is required" : "FILE is required");

    ConsoleLink console(options);
    if (name == "read")
        return runRead(console, file, json);
    if (writes)
        return runWrite(console, name, file, backup);
    if (name == "reset")
        return runReset(console);
    // Every name other than read, write, restore and reset runs monitor.
    return runMonitor(console, count, json);
}

int runBackups(const Args& args)
{
    const Usage usage{"backups"};
    std::string imei;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--imei" && i + 1 < args.size())
            imei = args[++i];
        else
            return usage("unknown argument \"" + args[i] + "\"");
    }
    if (imei.empty())
        return usage("--imei IMEI is required");
    // An IMEI that backupName would change is refused, so the name listed is the same one the
    // store files backups under.
    if (kmx::config::backupName(imei) != imei)
        return usage("an IMEI is letters and digits, not \"" + imei + "\"");
    const kmx::config::BackupStore backups(kmx::config::backupsFolder());
    const std::vector<std::string> found = backups.list(imei);
    // Finding no backups is reported on standard error but still exits 0; the paths go to standard
    // output, one per line.
    if (found.empty())
        std::fprintf(stderr, "kmxcfg backups: no backups of %s in %s\n", imei.c_str(),
                     backups.folder().c_str());
    for (const std::string& path : found)
        std::printf("%s\n", path.c_str());
    return 0;
}

} // namespace kmxcfg
