// kmxcfg cloud put/get, updates, fetch: the configurator's exchanges with the
// configuration server and the update server, run by the same sessions as the window's.
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "commands.h"
#include "common/atomicfile.h"
#include "common/cloudkey.h"
#include "common/filetransfer.h"
#include "common/paths.h"
#include "common/programinfo.h"
#include "configurator/config/configfile.h"
#include "configurator/net/config_exchange.h"
#include "configurator/net/qt_net_transport.h"
#include "configurator/net/release_check.h"
#include "configurator/net/server_endpoint.h"
#include "configurator/net/update_fetch.h"
#include "configurator/net/update_offers.h"
#include "configurator/net/update_query.h"
#include "kmx_version.h"

namespace kmxcfg
{

// Printed by main's help and by usage() after each argument problem in these commands.
const char* const kNetCommandsHelp =
    "  cloud put FILE --imei IMEI [--site-key KEY] [SERVER]\n"
    "      Stores the configuration file FILE on the configuration server under IMEI.\n"
    "  cloud get --imei IMEI -o FILE [--version N] [--site-key KEY] [SERVER]\n"
    "      Fetches the configuration stored under IMEI into FILE (nothing is written\n"
    "      when the server holds none); --version N the N-th newest the server keeps\n"
    "      (1 the newest, 2 the one before, ...).\n"
    "      KEY, the site key (8 to 64 printable characters, no \"#\", \":\", \",\"), files\n"
    "      the configurations apart from every other site's; default $KMX_CLOUD_KEY,\n"
    "      else CloudKey in the settings file; --site-key \"\" uses no key.\n"
    "      Both check the file as a configuration (header, blocks, CRC) first; a file\n"
    "      that is not one is neither sent nor written (exit 1).\n"
    "  cloud key [--site-key KEY]\n"
    "      Stores KEY (default $KMX_CLOUD_KEY) as CloudKey in the settings file, kept\n"
    "      protected as the window's cloud page keeps it; --site-key \"\" removes it.\n"
    "  updates [--type N] [--fw A.B.C] [SERVER]\n"
    "      Asks the update server for the newest firmware of device type N (default 10)\n"
    "      and the newest configurator; prints \"firmware: NAME newer\" or \"... not newer\"\n"
    "      (against firmware A.B.C, default 0.0.0) and the same for \"configurator:\"\n"
    "      (against this program's version). A question the server closes without an\n"
    "      answer (nothing to offer, or no update server there) is named on standard\n"
    "      error and ends with exit 1 after the other question.\n"
    "  fetch NAME [-o DIR] [--pubkey FILE] [SERVER]\n"
    "      Downloads NAME from the update server into DIR (default: the downloads folder).\n"
    "      A configurator release is fetched with its NAME.sig and checked against the\n"
    "      built-in publisher key, or the key in FILE (publisher.pub); a bad signature\n"
    "      leaves the file in DIR and fails. Other files (firmware) are saved unchecked.\n"
    "  SERVER: --server HOST --upd-port N --conf-port N; each else the configurator's\n"
    "      settings file (section Address), else update.velmora-kmx.ru, 10500, 10890.\n"
    "      Exit 1: refused, not found, bad signature, no answer or no progress in time.";

namespace
{

using kmx::net::ServerAddress;

// Reports a bad argument together with the full network help and returns 2, the exit status for
// bad arguments.
int usage(const std::string& problem)
{
    std::fprintf(stderr, "kmxcfg: %s\nUsage:\n%s\n", problem.c_str(), kNetCommandsHelp);
    return 2;
}

// Accepts only decimal 1 to 65535: "0" and "65536" give nullopt, as does any text parseDecimal
// rejects.
std::optional<std::uint16_t> portValue(const std::string& text)
{
    const auto v = kmx::transfer::parseDecimal(text);
    if (!v || *v == 0 || *v > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

// The options of every network command; the others stay in `rest` as given.
struct NetArgs {
    // Starts as read from the configurator's settings file; --server and the port options then
    // override its fields one by one.
    ServerAddress address;
    Args rest;
    // Empty when parsing succeeded; otherwise it holds the message for usage(), and the other
    // fields are only partly filled.
    std::string problem;
};

NetArgs parseNetArgs(const Args& args)
{
    NetArgs n;
    n.address = ServerAddress::read(kmx::net::configuratorSettingsPath());
    // An option lacking its value because it is the last argument falls through and stays in rest
    // as given. The first bad port stops parsing at once.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool more = i + 1 < args.size();
        if (a == "--server" && more) {
            n.address.host = args[++i];
        } else if ((a == "--upd-port" || a == "--conf-port") && more) {
            const auto port = portValue(args[++i]);
            if (!port) {
                n.problem = kmx::badValue(a, args[i], "a port from 1 to 65535");
                return n;
            }
            (a == "--upd-port" ? n.address.updatePort : n.address.configPort) = *port;
        } else {
            n.rest.push_back(a);
        }
    }
    return n;
}

// Takes "--name VALUE" out of rest.
std::optional<std::string> takeValue(Args& rest, const std::string& name)
{
    // Only a name followed by a value matches, so a trailing --name is left in rest. The pair is
    // erased so that later checks of rest.size() count only positional words. The first occurrence
    // wins, and a later duplicate stays in rest.
    for (std::size_t i = 0; i + 1 < rest.size(); ++i)
        if (rest[i] == name) {
            std::string v = rest[i + 1];
            rest.erase(rest.begin() + long(i), rest.begin() + long(i) + 2);
            return v;
        }
    return std::nullopt;
}

// Runs the event loop with the sessions' one-second tick until done(status).
class Run
{
public:
    // The tick fires every 1000 ms only while exec() runs the event loop. The lambda may therefore
    // refer to an object created after this Run, as the callers' exchange pointers are.
    explicit Run(std::function<void()> tick)
    {
        QObject::connect(&timer_, &QTimer::timeout, [tick] { tick(); });
        timer_.start(1000);
    }
    // Records status if it is higher and ends the loop. exec() then returns the highest status
    // recorded: raise(1) followed by done(0) returns 1.
    void done(int status)
    {
        if (status > status_)
            status_ = status;
        QCoreApplication::exit(0);
    }
    int exec()
    {
        QCoreApplication::exec();
        return status_;
    }
    // Records a status without ending the loop, for a failure after which more work still follows.
    void raise(int status) { status_ = std::max(status_, status); }

private:
    QTimer timer_;
    int status_ = 0;
};

// Turns each outcome of one exchange into output and an exit status: 0 when stored or written, 1
// on failure or when nothing is stored, 2 when the configuration to send is unreadable.
class CloudEvents final : public kmx::net::ConfigExchangeEvents
{
public:
    CloudEvents(Run& run, std::string imei, std::string outFile)
        : run_(run), imei_(std::move(imei)), out_(std::move(outFile))
    {
    }
    void uploadStored() override
    {
        std::printf("stored under %s\n", imei_.c_str());
        run_.done(0);
    }
    void configurationReceived(const std::string& bytes) override
    {
        // The received bytes are checked as a configuration before anything is written, so a bad
        // answer leaves FILE untouched.
        if (const auto whole = kmx::config::checkConfigFile(kmx::asBytes(bytes)); !whole) {
            std::fprintf(stderr,
                         "kmxcfg: the server's answer for %s is not a configuration: %s; "
                         "nothing written\n",
                         imei_.c_str(), whole.error().c_str());
            run_.done(1);
            return;
        }
        const auto saved = kmx::replaceFileContents(out_, kmx::asBytes(bytes));
        if (!saved) {
            std::fprintf(stderr, "kmxcfg: %s: %s\n", out_.c_str(), saved.error().c_str());
            run_.done(1);
            return;
        }
        std::printf("%s: %zu bytes\n", out_.c_str(), bytes.size());
        run_.done(0);
    }
    void configurationNotStored() override
    {
        std::fprintf(stderr, "kmxcfg: the server holds no configuration for %s\n", imei_.c_str());
        run_.done(1);
    }
    void configurationUnreadable(const std::string& problem) override
    {
        std::fprintf(stderr, "kmxcfg: %s\n", problem.c_str());
        run_.done(2);
    }
    void exchangeFailed(bool upload, int code, const std::string& text) override
    {
        // A negative code marks a refusal, stall, bound or early close whose text says which. A
        // socket error code is printed together with the direction.
        if (code >= 0)
            std::fprintf(stderr, "kmxcfg: Error %s server %d (%s)\n",
                         upload ? "upload" : "download", code, text.c_str());
        else
            std::fprintf(stderr, "kmxcfg: %s\n", text.c_str());
        run_.done(1);
    }

private:
    Run& run_;
    std::string imei_, out_;
};

// "cloud key": the site key into the settings file, as the window's cloud page stores it.
int storeSiteKey(const NetArgs& n, std::optional<std::string> siteKey)
{
    // Here rest holds just "key", and any other word is a usage error. Without --site-key, the key
    // comes from a non-empty $KMX_CLOUD_KEY.
    if (n.rest.size() != 1)
        return usage("cloud key takes only --site-key KEY");
    if (!siteKey) {
        const char* env = std::getenv("KMX_CLOUD_KEY");
        if (!env || !*env)
            return usage("cloud key takes the key from --site-key KEY or $KMX_CLOUD_KEY");
        siteKey = env;
    }
    // An empty key skips the format check, is written as it is, and is reported as "no site key".
    if (!siteKey->empty() && !kmx::cloud::isSiteKey(*siteKey))
        return usage("the site key is 8 to 64 printable characters without spaces, \"#\", \":\" "
                     "and \",\"");
    const std::string settings = kmx::net::configuratorSettingsPath();
    // The configurator's folder is created with mode 0700 before writing. If either step fails,
    // stored holds its error and the command ends with status 1.
    auto stored = kmx::makeFolders(kmx::net::configuratorFolder(), 0700);
    if (stored)
        stored = kmx::net::writeCloudKey(settings, *siteKey);
    if (!stored) {
        std::fprintf(stderr, "kmxcfg: %s: the site key is not stored: %s\n", settings.c_str(),
                     stored.error().c_str());
        return 1;
    }
    std::printf("%s: %s\n", settings.c_str(),
                siteKey->empty() ? "no site key" : "site key stored (protected)");
    return 0;
}

int runCloud(NetArgs n)
{
    // Options are taken out first, so rest holds only the subcommand and its words: "cloud put
    // a.cfg --imei 123" leaves rest as {put, a.cfg}, size 2.
    const auto imei = takeValue(n.rest, "--imei");
    const auto out = takeValue(n.rest, "-o");
    const auto versionText = takeValue(n.rest, "--version");
    auto siteKey = takeValue(n.rest, "--site-key");
    // "key" accepts only --site-key; --imei, -o or --version given with it is a usage error.
    if (!n.rest.empty() && n.rest[0] == "key")
        return imei || out || versionText ? usage("cloud key takes only --site-key KEY")
                                          : storeSiteKey(n, siteKey);
    if (n.rest.empty() || (n.rest[0] != "put" && n.rest[0] != "get"))
        return usage("cloud takes put, get or key");
    const bool put = n.rest[0] == "put";
    if (!imei)
        return usage(kmx::missingValue("--imei"));
    if (!kmx::transfer::isImeiKey(*imei))
        return usage(kmx::badValue("--imei", *imei, "the modem's IMEI, 1 to 15 digits"));
    // put needs exactly FILE and no -o; get needs an -o and no positional word besides "get".
    if (put ? n.rest.size() != 2 || out : n.rest.size() != 1 || !out)
        return usage(put ? "cloud put takes FILE and --imei"
                         : "cloud get takes --imei and -o FILE");
    unsigned version = 1;
    if (versionText) {
        const auto v = kmx::transfer::parseDecimal(*versionText);
        // --version belongs to get only. Its value must be 1 to cloud::kMaxVersion, and the
        // default is 1, the newest.
        if (put || !v || *v < 1 || *v > kmx::cloud::kMaxVersion)
            return usage(put ? "cloud put stores the newest version; --version is for get"
                             : "--version takes 1 (the newest) to " +
                                   std::to_string(kmx::cloud::kMaxVersion));
        version = unsigned(*v);
    }
    // Key precedence: --site-key (even "", which means no key), then a non-empty $KMX_CLOUD_KEY,
    // then the settings file. An unreadable settings file ends the command with status 1.
    if (!siteKey) {
        if (const char* env = std::getenv("KMX_CLOUD_KEY"); env && *env) {
            siteKey = env;
        } else {
            const auto stored = kmx::net::readCloudKey(kmx::net::configuratorSettingsPath());
            if (!stored) {
                std::fprintf(stderr, "kmxcfg: %s\n", stored.error().c_str());
                return 1;
            }
            siteKey = *stored;
        }
    }
    // Every source of the key passes this same check; an empty key skips it.
    if (!siteKey->empty() && !kmx::cloud::isSiteKey(*siteKey))
        return usage("the site key is 8 to 64 printable characters without spaces, \"#\", \":\" "
                     "and \",\"");
    std::string contents;
    if (put) {
        QFile f(QString::fromStdString(n.rest[1]));
        if (!f.open(QIODevice::ReadOnly))
            return usage(n.rest[1] + ": " + f.errorString().toStdString());
        // The size bound is checked before readAll, so an oversized file is never read into
        // memory. The contents must then pass the same configuration check a download does.
        if (f.size() > qint64(kmx::transfer::kMaxConfigFileSize))
            return usage(n.rest[1] + " is larger than a configuration file may be (" +
                         std::to_string(kmx::transfer::kMaxConfigFileSize) + " bytes)");
        contents = f.readAll().toStdString();
        if (const auto whole = kmx::config::checkConfigFile(kmx::asBytes(contents)); !whole) {
            std::fprintf(stderr, "kmxcfg: %s: %s; nothing sent\n", n.rest[1].c_str(),
                         whole.error().c_str());
            return 1;
        }
    }
    // Declaration order matters: the exchange is created after run and events because both are
    // passed to it, and the tick lambda reads the pointer only once exec() runs.
    kmx::net::QtNetTransport transport;
    std::unique_ptr<kmx::net::ConfigExchange> exchange;
    Run run([&] { exchange->secondTick(); });
    CloudEvents events(run, *imei, out.value_or(""));
    exchange = std::make_unique<kmx::net::ConfigExchange>(transport, events);
    if (put)
        exchange->upload(
            n.address.configs(), *imei, [contents] { return kmx::Expected<std::string>(contents); },
            *siteKey);
    else
        exchange->download(n.address.configs(), *imei, *siteKey, version);
    // Blocks until an event calls done(); the highest status recorded becomes the exit status.
    return run.exec();
}

// Two questions run one after the other on one UpdateQuery: firmware first, then, started from
// queryEnded, the configurator. Each question ends in queryEnded.
class UpdatesEvents final : public kmx::net::UpdateQueryEvents
{
public:
    UpdatesEvents(Run& run, kmx::updates::FirmwareBuild fw, std::string server)
        : run_(run), fw_(fw), server_(std::move(server))
    {
    }
    void firmwareOffered(const std::string& answer) override
    {
        print("firmware", answer, kmx::net::CompareBuildFW(answer, fw_));
    }
    void configuratorOffered(const std::string& answer) override
    {
        print("configurator", answer, kmx::net::offersConfigurator(answer, KMX_VERSION_STRING));
    }
    // Failures only raise the status, so the second question still runs. failed_ keeps queryEnded
    // from also reporting the same question as unanswered.
    void queryFailed(int code, const std::string& text) override
    {
        std::fprintf(stderr, "kmxcfg: Update Server Error: %d (%s)\n", code, text.c_str());
        failed_ = true;
        run_.raise(1);
    }
    void queryTimedOut() override
    {
        std::fprintf(stderr, "kmxcfg: no answer from the update server in %d s\n",
                     kmx::net::UpdateQuery::kAnswerSeconds);
        failed_ = true;
        run_.raise(1);
    }
    void queryEnded() override
    {
        // A question that ended with neither an offer nor a failure counts as unanswered and
        // raises status 1. The flags are then cleared for the next question.
        if (!answered_ && !failed_) {
            std::fprintf(stderr,
                         "kmxcfg: %s: the update server %s closed the connection without "
                         "answering (nothing to offer, or no update server on that port)\n",
                         configurator_ ? "configurator" : "firmware", server_.c_str());
            run_.raise(1);
        }
        answered_ = failed_ = false;
        // After the configurator question, the loop ends with done(0), which keeps any 1 raised
        // before. After the firmware question, next() asks the configurator.
        if (configurator_) {
            run_.done(0);
            return;
        }
        configurator_ = true;
        next();
    }
    std::function<void()> next;

private:
    void print(const char* what, const std::string& name, bool newer)
    {
        answered_ = true;
        std::printf("%s: %s %s\n", what, name.c_str(), newer ? "newer" : "not newer");
    }
    Run& run_;
    kmx::updates::FirmwareBuild fw_;
    std::string server_;
    bool configurator_ = false, answered_ = false, failed_ = false;
};

int runUpdates(NetArgs n)
{
    // Defaults: device type 10 and firmware 0.0.0, so without --fw the offered firmware is
    // compared against 0.0.0.
    int type = 10;
    kmx::updates::FirmwareBuild fw{0, 0, 0};
    if (const auto t = takeValue(n.rest, "--type")) {
        const auto v = kmx::transfer::parseDecimal(*t);
        if (!v || *v > 255)
            return usage(kmx::badValue("--type", *t, "a device type from 0 to 255"));
        type = int(*v);
    }
    if (const auto f = takeValue(n.rest, "--fw")) {
        const auto v = kmx::updates::parseDottedVersion(*f);
        if (!v || v->size() != 3)
            return usage(kmx::badValue("--fw", *f, "the modem's firmware version as A.B.C"));
        fw = {(*v)[0], (*v)[1], (*v)[2]};
    }
    if (!n.rest.empty())
        return usage("updates: unknown argument \"" + n.rest[0] + "\"");
    kmx::net::QtNetTransport transport;
    std::unique_ptr<kmx::net::UpdateQuery> query;
    Run run([&] { query->secondTick(); });
    UpdatesEvents events(run, fw,
                         n.address.updates().host + ":" + std::to_string(n.address.updates().port));
    query = std::make_unique<kmx::net::UpdateQuery>(transport, events);
    // The owner's timer sends the question after the short wait, as the window's does.
    events.next = [&] { query->askConfigurator(n.address.updates()); };
    query->askFirmware(n.address.updates(), type);
    if (KMX_DEMO_PUBLISHER_KEY)
        std::fprintf(stderr, "kmxcfg: releases offered are checked against the demo publisher "
                             "key of this build\n");
    return run.exec();
}

// Maps the fetch outcomes to output: a saved path goes to standard output with status 0, while a
// failure prints a message and gives status 1. releaseChecked reports a release after its
// signature check.
class FetchEvents final : public kmx::net::UpdateFetchEvents
{
public:
    explicit FetchEvents(Run& run) : run_(run) {}
    void downloadSaved(const std::string& path) override
    {
        std::printf("%s\n", path.c_str());
        run_.done(0);
    }
    void downloadNotOnServer() override
    {
        std::fprintf(stderr, "kmxcfg: file not exists on the server\n");
        run_.done(1);
    }
    void downloadFailed(int code, const std::string& text) override
    {
        if (code >= 0)
            std::fprintf(stderr, "kmxcfg: Error download server %d (%s)\n", code, text.c_str());
        else
            std::fprintf(stderr, "kmxcfg: %s\n", text.c_str());
        run_.done(1);
    }
    void releaseChecked(const std::string& path, const kmx::Expected<bool>& verdict) override
    {
        if (verdict) {
            std::printf("%s\nsignature valid\n", path.c_str());
            run_.done(0);
            return;
        }
        std::fprintf(stderr,
                     "kmxcfg: %s: signature not valid (%s); the release must not be started\n",
                     path.c_str(), verdict.error().c_str());
        run_.done(1);
    }

private:
    Run& run_;
};

int runFetch(NetArgs n)
{
    // The trimming stops at one character, so "/" stays the root folder, and "dl//" becomes "dl".
    auto dir = takeValue(n.rest, "-o");
    // "downloads/" and "downloads" name one folder; the file's path is printed without "//".
    while (dir && dir->size() > 1 && dir->back() == '/')
        dir->pop_back();
    const auto pubkey = takeValue(n.rest, "--pubkey");
    if (n.rest.size() != 1)
        return usage("fetch takes one NAME");
    // The built-in publisher key is the default; --pubkey FILE replaces it, and an unreadable key
    // file is a usage error.
    std::optional<kmx::release::PublicKey> key = kmx::net::builtinPublisherKey();
    if (pubkey) {
        const auto k = kmx::net::readPublicKeyFile(*pubkey);
        if (!k)
            return usage(k.error());
        key = *k;
    } else if (KMX_DEMO_PUBLISHER_KEY) {
        std::fprintf(stderr, "kmxcfg: checked against the demo publisher key of this build\n");
    }
    // The file and its signature each get their own transport, and both are handed to UpdateFetch.
    kmx::net::QtNetTransport fileTransport, signatureTransport;
    std::unique_ptr<kmx::net::UpdateFetch> fetch;
    Run run([&] { fetch->secondTick(); });
    FetchEvents events(run);
    fetch = std::make_unique<kmx::net::UpdateFetch>(fileTransport, signatureTransport, events);
    // If start returns false, NAME could not be asked for, which is reported as a usage error with
    // status 2. Otherwise the outcome comes through events.
    if (!fetch->start(n.address.updates(), n.rest[0], dir.value_or(kmx::net::downloadsFolder()),
                      key, KMX_VERSION_STRING))
        return usage("\"" + n.rest[0] + "\" cannot be asked for");
    return run.exec();
}

} // namespace

int runNetCommand(const std::string& name, const Args& args)
{
    // QCoreApplication keeps references to argc and argv, so both are locals that outlive app in
    // this frame. arg0 is a writable array because argv is char**. app must exist before any timer
    // or transport is made.
    int argc = 1;
    char arg0[] = "kmxcfg";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    // Argument problems end with status 2 before any connection is made.
    NetArgs n = parseNetArgs(args);
    if (!n.problem.empty())
        return usage(n.problem);
    if (name == "cloud")
        return runCloud(std::move(n));
    if (name == "updates")
        return runUpdates(std::move(n));
    // Any name other than cloud and updates runs fetch; main passes only cloud, updates and fetch
    // here.
    return runFetch(std::move(n));
}

} // namespace kmxcfg
