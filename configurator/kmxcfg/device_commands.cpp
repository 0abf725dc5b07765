// kmxcfg read, write, monitor and reset: the window's own device operations, run by the
// link session the window runs, with a console view.
#include <QTimer>
#include <cstdio>
#include <string>

#include "commands.h"
#include "common/atomicfile.h"
#include "configurator/config/configfile.h"
#include "configurator/config/paramset.h"
#include "configurator/devicelink/device_texts.h"
#include "configurator/devicelink/monitoring_texts.h"
#include "console_link.h"

namespace kmxcfg
{

const char* const kDeviceCommandsHelp =
    "  read --port PORT|--listen PORT -o FILE [options]\n"
    "      Reads both configuration blocks from the modem and saves them as FILE (.fcg).\n"
    "  write --port PORT|--listen PORT FILE [options]\n"
    "      Writes the configuration of FILE (.fcg) into the modem.\n"
    "  monitor --port PORT|--listen PORT [--count N] [--json] [options]\n"
    "      Prints every monitoring record the poll brings (twice a second), as the\n"
    "      labels of the monitoring page, then a blank line; event-log lines as they\n"
    "      arrive. Stops after N records, else runs until interrupted. With --json each\n"
    "      record is one line holding one object whose keys are the page's controls:\n"
    "      LNumber, LIMEIGSM, LVer, LType, LGSMreg, LGPRSreg, LCsq, Label42, WorkTime,\n"
    "      LVext, LTemp, LIN1, LIN2, LCURRENTOP (left out for an unknown profile),\n"
    "      GSM_CSQ (number), NetTime and, when the value grid is shown, ModDataGrid (an\n"
    "      array of {row, address, register, value, current}); each event-log line is\n"
    "      an object {\"event\": text} of its own.\n"
    "  reset --port PORT|--listen PORT [options]\n"
    "      Restarts the modem (with --password, the password is given first), also a\n"
    "      modem waiting in its bootloader. Exit 0 once the modem has accepted the\n"
    "      restart (or was seen to go and come back); 1 when it refused it (\"Password\n"
    "      required\") or did not answer.\n";

namespace
{

struct Usage {
    std::string command;
    int operator()(const std::string& problem) const
    {
        std::fprintf(stderr, "kmxcfg %s: %s\nUsage:\n%s\n%s\n", command.c_str(), problem.c_str(),
                     kDeviceCommandsHelp, kLinkOptionsHelp);
        return 2;
    }
};

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Every label of the page but the two that live elsewhere (caption bar, cloud page).
bool pageLabel(const std::string& control)
{
    return control != "ComPortDeviceCaption" && control != "IMEICLOUD";
}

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
        std::string line = "{";
        for (const m::ControlText& t : page.texts)
            if (pageLabel(t.control))
                line += jsonString(t.control) + ":" + jsonString(t.text) + ",";
        line += "\"GSM_CSQ\":" + std::to_string(page.signalMeter) + ",";
        if (page.grid) {
            line += "\"ModDataGrid\":[";
            for (std::size_t r = 0; r < page.grid->size(); ++r) {
                const m::GridRow& g = (*page.grid)[r];
                line += std::string(r ? "," : "") + "{\"row\":" + std::to_string(r + 1) +
                        ",\"address\":" + jsonString(g.address) +
                        ",\"register\":" + jsonString(g.reg) +
                        ",\"value\":" + (g.value ? jsonString(*g.value) : "null") +
                        ",\"current\":" + jsonString(g.current) + "}";
            }
            line += "],";
        }
        line += "\"NetTime\":" + jsonString(page.netTime) + "}";
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
}

// The end of a read, write or password exchange: the message, and the exit status.
void endWith(ConsoleLink& console, const std::string& command, bool ok, const std::string& text)
{
    if (console.quitting())
        return;
    if (ok)
        std::printf("%s\n", text.c_str());
    else
        printError(command, text);
    console.quit(ok ? 0 : 1);
}

int runRead(ConsoleLink& console, const std::string& output)
{
    kmx::LinkSession& session = console.session();
    session.setOperationEndHook([&](bool ok, const std::string& text) {
        if (ok && !console.quitting()) {
            const kmx::Bytes file =
                kmx::config::encodeConfigFile(console.image().main, console.image().modbus);
            const auto saved = kmx::replaceFileContents(output, file);
            if (!saved) {
                printError("read", "cannot write " + output + ": " + saved.error());
                console.quit(1);
                return;
            }
        }
        endWith(console, "read", ok, text);
    });
    if (!console.run([&] { session.startRead(); }))
        return 1;
    return console.status();
}

int runWrite(ConsoleLink& console, const std::string& input)
{
    kmx::config::ParamSet params;
    if (loadConfigFile(input, console.image(), params))
        return 2;
    console.params = &params;
    kmx::LinkSession& session = console.session();
    session.setOperationEndHook(
        [&](bool ok, const std::string& text) { endWith(console, "write", ok, text); });
    if (!console.run([&] { session.startWrite(); }))
        return 1;
    return console.status();
}

int runReset(ConsoleLink& console)
{
    kmx::LinkSession& session = console.session();
    const kmx::LanguageFile& lang = console.lang();
    // A bootloader is restarted too: into the application, when it holds one.
    console.operationOnBootloader = true;
    bool sent = false;
    bool wentAway = false;
    auto restart = [&] {
        if (sent)
            return;
        sent = true;
        // The port stays open for the answer: only status 0 means the modem restarts.
        session.requestRestart(0);
    };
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
    console.onBootloader = [&](std::uint8_t, std::uint8_t) { cameBack(); };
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
    return connected ? console.status() : 1;
}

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
    console.onLogLine = [&](const std::string& line) {
        std::printf("%s\n", json ? ("{\"event\":" + jsonString(line) + "}").c_str() : line.c_str());
        std::fflush(stdout);
    };
    console.wholeRunLimited = false;
    if (!console.run({}))
        return 1;
    return console.status();
}

} // namespace

int runDeviceCommand(const std::string& name, const Args& args)
{
    const Usage usage{name};
    LinkOptions options;
    std::string file;
    long count = 0;
    bool json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string problem;
        if (takeLinkOption(args, i, options, problem)) {
            if (!problem.empty())
                return usage(problem);
        } else if (name == "read" && args[i] == "-o" && i + 1 < args.size()) {
            file = args[++i];
        } else if (name == "monitor" && args[i] == "--count" && i + 1 < args.size()) {
            char* end = nullptr;
            count = std::strtol(args[++i].c_str(), &end, 10);
            if (args[i].empty() || *end || count <= 0)
                return usage("--count takes a whole number above 0");
        } else if (name == "monitor" && args[i] == "--json") {
            json = true;
        } else if (name == "write" && file.empty() && !args[i].empty() && args[i][0] != '-') {
            file = args[i];
        } else {
            return usage("unknown argument \"" + args[i] + "\"");
        }
    }
    if (const std::string problem = linkTargetProblem(options); !problem.empty())
        return usage(problem);
    if ((name == "read" || name == "write") && file.empty())
        return usage(name == "read" ? "-o FILE is required" : "FILE is required");

    ConsoleLink console(options);
    if (name == "read")
        return runRead(console, file);
    if (name == "write")
        return runWrite(console, file);
    if (name == "reset")
        return runReset(console);
    return runMonitor(console, count, json);
}

} // namespace kmxcfg
