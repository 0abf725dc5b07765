// kmxcfg's network commands against the real UpdServer program on loopback.
#include <QProcess>
#include <arpa/inet.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "common/cloudkey.h"
#include "common/releasesignature.h"
#include "common/tests/eventloopkit.h"
#include "common/tests/tempdir.h"
#include "configurator/net/server_endpoint.h"

using namespace kmx::test;

namespace
{

struct Result {
    int status = -1;
    std::string out, err;
};

class KmxcfgNetTest : public ::testing::Test
{
protected:
    // Setup order matters: the public key is written into the server's home before launch, the two
    // ports are chosen here and passed on the command line, and the constructor returns only after
    // the server's log shows its configuration-port line.
    KmxcfgNetTest()
    {
        ensureApp();
        writeFile(home.file("publisher.pub"), kmx::release::hexLine(serverKeys.publicKey));
        updPort = freePort();
        confPort = freePort();
        // ForwardedChannels sends the server's stdout and stderr straight to the test's own
        // output, so its messages appear beside gtest's instead of being buffered in the QProcess.
        server.setProcessChannelMode(QProcess::ForwardedChannels);
        server.start(binProgram("UpdServer"),
                     {"--home", QString::fromStdString(home.path()), "--update-port",
                      QString::number(updPort), "--config-port", QString::number(confPort)});
        // waitForStarted only means the process exists, not that it listens; the log poll below is
        // what keeps the first kmxcfg run from reaching a closed port.
        server.waitForStarted(10000);
        waitUntil([&] {
            return readLog(home.file("Log")).find("Открыт порт конфигураций") != std::string::npos;
        });
    }
    // terminate() asks the server to stop, with SIGTERM on Unix, and the wait gives it up to ten
    // seconds before the temp folders are removed.
    ~KmxcfgNetTest() override
    {
        server.terminate();
        server.waitForFinished(10000);
    }
    // Runs kmxcfg with the server options and an AppData of its own (no settings file).
    Result kmxcfg(QStringList args, bool serverOptions = true)
    {
        // With serverOptions false a test either passes its own --server/--upd-port options or
        // relies on the settings file; the offline commands (defaults, set, cloud key) also run
        // this way.
        if (serverOptions)
            args << "--server"
                 << "127.0.0.1"
                 << "--upd-port" << QString::number(updPort) << "--conf-port"
                 << QString::number(confPort);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A KMX_CLOUD_KEY inherited from the shell would change which site key kmxcfg uses, so it
        // is dropped; extraEnv is applied afterwards and can put it back.
        env.remove("KMX_CLOUD_KEY");
        // kmxcfg derives its settings file and Downloads folder from AppData, so pointing it at a
        // temp dir keeps every run away from the user's real folder.
        env.insert("AppData", QString::fromStdString(appData.path()));
        for (const auto& [name, value] : extraEnv)
            env.insert(name, value);
        p.setProcessEnvironment(env);
        p.start(binProgram("kmxcfg"), args);
        // Up to a minute per run; the exit code and both output streams are read only after this
        // wait.
        p.waitForFinished(60000);
        return {p.exitCode(), p.readAllStandardOutput().toStdString(),
                p.readAllStandardError().toStdString()};
    }
    // The server writes its log on its own schedule, so the text is polled for rather than checked
    // once.
    bool logHas(const std::string& text)
    {
        return waitUntil([&] { return readLog(home.file("Log")).find(text) != std::string::npos; });
    }
    // Files placed under home/releases are what the server offers as configurator releases in
    // these tests.
    void publish(const std::string& name, const std::string& contents)
    {
        writeFile(home.file("releases/" + name), contents);
    }
    int sign(const std::string& keyDir, const std::string& file)
    {
        return QProcess::execute(binProgram("updsign"),
                                 {"sign", QString::fromStdString(keyDir + "/publisher.key"),
                                  QString::fromStdString(file)});
    }

    // home is the server's folder, appData is kmxcfg's AppData, and work holds the files the tests
    // create and receive.
    TempDir home, appData, work;
    // The key the server offers files by.
    const kmx::release::KeyPair serverKeys = kmx::release::generateKeyPair();
    // Applied last to every kmxcfg environment and kept across calls until a test clears it.
    std::vector<std::pair<QString, QString>> extraEnv;
    quint16 updPort = 0, confPort = 0;
    QProcess server;
};

TEST_F(KmxcfgNetTest, CloudPutAndGetRoundTrip)
{
    // defaults and set are offline commands, so they run without server options; d.fcg is the
    // untouched default and in.fcg differs only in UserAPN.
    ASSERT_EQ(kmxcfg({"defaults", "-o", QString::fromStdString(work.file("d.fcg"))}, false).status,
              0);
    Result r = kmxcfg({"set", QString::fromStdString(work.file("d.fcg")), "UserAPN=internet.mts.ru",
                       "-o", QString::fromStdString(work.file("in.fcg"))},
                      false);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string config = readFile(work.file("in.fcg"));
    // put and get use the same IMEI and site key, so get must return in.fcg byte for byte.
    r = kmxcfg({"cloud", "put", QString::fromStdString(work.file("in.fcg")), "--imei",
                "350000000000011", "--site-key", "Site-Key.2024"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = kmxcfg({"cloud", "get", "--imei", "350000000000011", "-o",
                QString::fromStdString(work.file("out.fcg")), "--site-key", "Site-Key.2024"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(work.file("out.fcg")), config);
    // kmxcfg ends right after its last write; the end marker must still reach the server.
    EXPECT_TRUE(logHas("конфигурация 350000000000011 [" +
                       kmx::cloud::siteFolderName("Site-Key.2024") + "] выдана"));

    // An IMEI that was never stored: exit 1 with a named error, and the -o file is not even
    // created.
    r = kmxcfg({"cloud", "get", "--imei", "350000000000099", "-o",
                QString::fromStdString(work.file("none.fcg")), "--site-key", "Site-Key.2024"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no configuration for 350000000000099"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(work.file("none.fcg")));
}

TEST_F(KmxcfgNetTest, CloudTakesOnlyConfigurationFiles)
{
    ASSERT_EQ(kmxcfg({"defaults", "-o", QString::fromStdString(work.file("d.fcg"))}, false).status,
              0);
    const std::string good = readFile(work.file("d.fcg"));
    std::string badCrc = good;
    // XOR with 0x20 flips one bit of byte 200, so the size stays right and only the file's check
    // value can catch it; the file must be longer than 200 bytes.
    badCrc[200] = char(badCrc[200] ^ 0x20);
    // Not sent: nothing reaches the server.
    for (const std::string& bad :
         {std::string(), std::string("0123456789"), badCrc, good.substr(0, good.size() - 100)}) {
        writeFile(work.file("bad.fcg"), bad);
        const Result r = kmxcfg({"cloud", "put", QString::fromStdString(work.file("bad.fcg")),
                                 "--imei", "350000000000011"});
        // The size is printed on failure so the failing case shows: 0 and 10 for the first two,
        // then the full default size, then the full size less 100 for the truncated copy.
        EXPECT_EQ(r.status, 1) << bad.size();
        EXPECT_NE(r.err.find("nothing sent"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(home.file("configs")));

    // Not written: a server that answers with something else than a configuration.
    const std::string site = home.file("configs/" + kmx::cloud::siteFolderName("Site-Key.2024"));
    // These bad files are written straight into the server's store, as <site folder>/<IMEI>.fcg,
    // because put would refuse them; get must still refuse to write them out.
    for (const std::string& stored : {std::string("0123456789"), badCrc}) {
        std::filesystem::create_directories(site);
        writeFile(site + "/350000000000012.fcg", stored);
        const Result r =
            kmxcfg({"cloud", "get", "--imei", "350000000000012", "-o",
                    QString::fromStdString(work.file("got.fcg")), "--site-key", "Site-Key.2024"});
        EXPECT_EQ(r.status, 1) << stored.size();
        EXPECT_NE(r.err.find("not a configuration"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(work.file("got.fcg")));
    }
}

TEST_F(KmxcfgNetTest, SiteKeyFromTheOptionTheEnvironmentOrTheSettingsAndOlderVersions)
{
    const QString file = QString::fromStdString(work.file("d.fcg"));
    ASSERT_EQ(kmxcfg({"defaults", "-o", file}, false).status, 0);
    const QString changed = QString::fromStdString(work.file("c.fcg"));
    ASSERT_EQ(kmxcfg({"set", file, "UserAPN=internet.mts.ru", "-o", changed}, false).status, 0);
    const QString out = QString::fromStdString(work.file("out.fcg"));

    // The open namespace is closed by default: no key, no exchange.
    Result r = kmxcfg({"cloud", "put", file, "--imei", "350000000000011"});
    // Exit 1 here, not 2: the arguments are valid, but no key is found anywhere.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a site key is needed"), std::string::npos) << r.err;

    // The key from the environment; then one stored (protected) in the settings file.
    extraEnv = {{"KMX_CLOUD_KEY", "Env-Site-Key"}};
    // Two puts under one IMEI: d.fcg first, then c.fcg. Below, get without --version returns
    // c.fcg, --version 2 returns d.fcg, and --version 3 fails because only two are stored.
    ASSERT_EQ(kmxcfg({"cloud", "put", file, "--imei", "350000000000011"}).status, 0);
    ASSERT_EQ(kmxcfg({"cloud", "put", changed, "--imei", "350000000000011"}).status, 0);
    // "cloud key" stores the environment's key in the settings file as the window does,
    // beside what the file already holds.
    const std::string settings = appData.file("VELMORA/VELMORA KMX232(485)/config.ini");
    // writeCloudKey needs the settings folder to exist already.
    std::filesystem::create_directories(appData.file("VELMORA/VELMORA KMX232(485)"));
    // A CRLF settings file that already has an Address entry, to check that storing the key keeps
    // the UpdServer line.
    writeFile(settings, "[Address]\r\nUpdServer=127.0.0.1\r\n");
    r = kmxcfg({"cloud", "key"}, false);
    ASSERT_EQ(r.status, 0) << r.err;
    // From here the key can only come from the settings file.
    extraEnv.clear();
    // The plain key text must not appear in the file; readCloudKey below must still recover it.
    EXPECT_EQ(readFile(settings).find("Env-Site-Key"), std::string::npos) << "kept protected";
    EXPECT_NE(readFile(settings).find("UpdServer=127.0.0.1"), std::string::npos);
    // storedKey shows the read error in the compared text, so a damaged stored value fails the
    // test with its reason.
    const auto storedKey = [&] {
        const auto key = kmx::net::readCloudKey(settings);
        return key ? *key : "unreadable: " + key.error();
    };
    EXPECT_EQ(storedKey(), "Env-Site-Key");
    // A key that is not one, or no key at all, changes nothing.
    EXPECT_EQ(kmxcfg({"cloud", "key", "--site-key", "has#hash1"}, false).status, 2);
    EXPECT_EQ(kmxcfg({"cloud", "key"}, false).status, 2);
    EXPECT_EQ(storedKey(), "Env-Site-Key");
    r = kmxcfg({"cloud", "get", "--imei", "350000000000011", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(work.file("out.fcg")), readFile(work.file("c.fcg")));
    r = kmxcfg({"cloud", "get", "--imei", "350000000000011", "-o", out, "--version", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(work.file("out.fcg")), readFile(work.file("d.fcg")));
    EXPECT_EQ(
        kmxcfg({"cloud", "get", "--imei", "350000000000011", "-o", out, "--version", "3"}).status,
        1);
    // Another key, or none, finds nothing of it.
    r = kmxcfg(
        {"cloud", "get", "--imei", "350000000000011", "-o", out, "--site-key", "Other-Site-Key"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no configuration"), std::string::npos) << r.err;
    // An explicitly empty --site-key is accepted as an argument but acts like no key: exit 1, not
    // 2.
    EXPECT_EQ(
        kmxcfg({"cloud", "get", "--imei", "350000000000011", "-o", out, "--site-key", ""}).status,
        1);

    // Each of these is an argument error, exit 2: a key the tool finds too short, a key with '#',
    // version 0, and --version on put.
    for (const QStringList& bad :
         {QStringList{"cloud", "get", "--imei", "1", "-o", out, "--site-key", "short"},
          QStringList{"cloud", "get", "--imei", "1", "-o", out, "--site-key", "has#hash1"},
          QStringList{"cloud", "get", "--imei", "1", "-o", out, "--version", "0"},
          QStringList{"cloud", "put", file, "--imei", "1", "--version", "2"}})
        EXPECT_EQ(kmxcfg(bad).status, 2) << bad.join(' ').toStdString();
}

TEST_F(KmxcfgNetTest, BadArgumentsAndBoundsAreRefusedBeforeSending)
{
    // 66049 bytes is also the configuration size DownloadReceiver refuses, so the same bound holds
    // on the sending side.
    writeFile(work.file("big.fcg"), std::string(66049, 'x'));
    const QString big = QString::fromStdString(work.file("big.fcg"));
    struct Case {
        QStringList args;
        int status;
    };
    // Every case must be refused while parsing (exit 2): oversize file, IMEI with path characters
    // or 16 digits, get without -o, unknown subcommand, two-part firmware version, type 300, fetch
    // without a name or with a missing key file, and port 0.
    const Case cases[] = {
        {{"cloud", "put", big, "--imei", "350000000000011"}, 2},
        {{"cloud", "put", big, "--imei", "35/../1"}, 2},
        {{"cloud", "get", "--imei", "1234567890123456", "-o", "x"}, 2},
        {{"cloud", "get", "--imei", "1"}, 2},
        {{"cloud", "sync", "--imei", "1"}, 2},
        {{"updates", "--fw", "3.7"}, 2},
        {{"updates", "--type", "300"}, 2},
        {{"fetch"}, 2},
        {{"fetch", "x", "--pubkey", "/nonexistent"}, 2},
        {{"updates", "--upd-port", "0"}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kmxcfg(c.args).status, c.status) << c.args.join(' ').toStdString();
    // The configuration store stays empty, so none of the refused puts got through.
    EXPECT_TRUE(std::filesystem::is_empty(home.file("configs")));
}

TEST_F(KmxcfgNetTest, UpdatesOffersNewerFirmwareAndConfigurator)
{
    std::string fw(600, 'x');
    fw.replace(0, 5, std::string("QDFW\x0a", 5));
    fw.replace(8, 4, std::string("\x58\0\0\0", 4)); // the image: 88 bytes
    // The firmware image and its .sig are signed with serverKeys, whose public half is the
    // server's publisher.pub.
    writeFile(home.file("firmware/KMX_fw3_0007.0013.bin"), fw);
    writeFile(home.file("firmware/KMX_fw3_0007.0013.bin.sig"),
              kmx::release::signPublishedFile("KMX_fw3_0007.0013.bin", kmx::asBytes(fw), serverKeys)
                  .value());
    publish("ConfiguratorKMX_v99.0.0.10.run", "r");
    publish("ConfiguratorKMX_v99.0.0.10.run.sig",
            kmx::release::signPublishedFile("ConfiguratorKMX_v99.0.0.10.run", kmx::asBytes("r"),
                                            serverKeys)
                .value());
    // Modem build 3.7.12 against KMX_fw3_0007.0013: 13 > 12, so "newer". With 3.7.13 the builds
    // are equal, which counts as "not newer".
    Result r = kmxcfg({"updates", "--type", "26", "--fw", "3.7.12"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "firmware: KMX_fw3_0007.0013.bin newer\n"
                     "configurator: ConfiguratorKMX_v99.0.0.10.run newer\n");
    r = kmxcfg({"updates", "--fw", "3.7.13"});
    EXPECT_EQ(r.out, "firmware: KMX_fw3_0007.0013.bin not newer\n"
                     "configurator: ConfiguratorKMX_v99.0.0.10.run newer\n");
    // Nothing for that family: the server closes without answering, which a script must
    // not take for "no update" (a wrong port looks the same).
    r = kmxcfg({"updates", "--type", "11"});
    // No firmware for family 11 means exit 1 even though the configurator line still goes to
    // stdout; the error names the address and port that closed.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "configurator: ConfiguratorKMX_v99.0.0.10.run newer\n");
    EXPECT_NE(r.err.find("firmware: the update server 127.0.0.1:" + std::to_string(updPort) +
                         " closed the connection without answering"),
              std::string::npos)
        << r.err;

    // Nobody listens: an error, exit 1.
    r = kmxcfg({"updates", "--server", "127.0.0.1", "--upd-port", QString::number(freePort())},
               false);
    // The extra freePort() has no listener, so the connection itself fails; server options are off
    // so that this port replaces the fixture's.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Update Server Error"), std::string::npos);
}

TEST_F(KmxcfgNetTest, FetchChecksReleasesWithThePublisherKey)
{
    const std::string keys = work.file("keys");
    const std::string otherKeys = work.file("other");
    ASSERT_EQ(QProcess::execute(binProgram("updsign"), {"keygen", QString::fromStdString(keys)}),
              0);
    ASSERT_EQ(
        QProcess::execute(binProgram("updsign"), {"keygen", QString::fromStdString(otherKeys)}), 0);
    publish("ConfiguratorKMX_v1.0.0.10.run", "#!/bin/sh\n");
    ASSERT_EQ(sign(keys, home.file("releases/ConfiguratorKMX_v1.0.0.10.run")), 0);
    publish("ConfiguratorKMX_v1.0.0.11.run", "#!/bin/sh\n");
    ASSERT_EQ(sign(otherKeys, home.file("releases/ConfiguratorKMX_v1.0.0.11.run")), 0);
    const QString out = QString::fromStdString(work.file("dl"));
    const QString pub = QString::fromStdString(keys + "/publisher.pub");

    // The -o folder ends in a slash; the printed path must not contain a doubled "//".
    Result r = kmxcfg({"fetch", "ConfiguratorKMX_v1.0.0.10.run", "-o", out + "/", "--pubkey", pub});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("signature valid"), std::string::npos);
    EXPECT_EQ(r.out.find("//"), std::string::npos) << r.out;
    // A bad signature gives exit 1, but the downloaded file is still left in the output folder.
    r = kmxcfg({"fetch", "ConfiguratorKMX_v1.0.0.11.run", "-o", out, "--pubkey", pub});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("signature not valid"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(work.file("dl/ConfiguratorKMX_v1.0.0.11.run")));

    // The key built in: the build's demo pair signs, the other does not.
    const std::string demo = std::string(qgetenv("KMX_BIN_DIR")) + "/../publisher-demo";
    if (std::filesystem::exists(demo + "/publisher.key")) {
        publish("ConfiguratorKMX_v1.0.0.12.run", "#!/bin/sh\n");
        ASSERT_EQ(sign(demo, home.file("releases/ConfiguratorKMX_v1.0.0.12.run")), 0);
        EXPECT_EQ(kmxcfg({"fetch", "ConfiguratorKMX_v1.0.0.12.run", "-o", out}).status, 0);
        EXPECT_EQ(kmxcfg({"fetch", "ConfiguratorKMX_v1.0.0.11.run", "-o", out}).status, 1);
    }

    // Firmware is only downloaded, into the downloads folder by default.
    writeFile(home.file("firmware/KMX_fw3_0007.0013.bin"), "QDFW");
    // Without -o the file goes to <AppData>/VELMORA/VELMORA KMX232(485)/Downloads, and this
    // unsigned firmware is accepted because firmware is only saved.
    r = kmxcfg({"fetch", "KMX_fw3_0007.0013.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(appData.file("VELMORA/VELMORA KMX232(485)/Downloads/KMX_fw3_0007.0013.bin")),
              "QDFW");
    EXPECT_TRUE(logHas("файл KMX_fw3_0007.0013.bin передан"));
    // A name that climbs out of the server's folders is answered "file not exists" and ends in
    // exit 1.
    r = kmxcfg({"fetch", "../UpdServer.ini", "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("file not exists"), std::string::npos);
}

// A server of one connection on its own thread (kmxcfg runs while the test waits for it):
// reads the request and answers with `answer`, then waits for the client to close.
class OneAnswerServer
{
public:
    // Binding to port 0 on loopback lets the kernel choose a free port, and getsockname reads it
    // back into port; the backlog of 1 is enough for the one client.
    explicit OneAnswerServer(std::string answer)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // The request is not parsed: the answer is written after the first read that returns data,
        // at most 512 bytes of it. Reading then continues until the client closes, so the server
        // never closes first.
        thread_ = std::thread([this, answer = std::move(answer)] {
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0)
                return;
            char buf[512];
            if (::read(c, buf, sizeof buf) > 0) [[maybe_unused]]
                auto n = ::write(c, answer.data(), answer.size());
            while (::read(c, buf, sizeof buf) > 0) {
            }
            ::close(c);
        });
    }
    ~OneAnswerServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    // Set in the constructor before the thread starts; tests pass it as --upd-port.
    quint16 port = 0;

private:
    int listener_ = -1;
    std::thread thread_;
};

TEST_F(KmxcfgNetTest, FetchRefusesARenamedOrOlderReleaseAndAnAnswerUnderAnotherName)
{
    const std::string keys = work.file("keys");
    ASSERT_EQ(QProcess::execute(binProgram("updsign"), {"keygen", QString::fromStdString(keys)}),
              0);
    const QString pub = QString::fromStdString(keys + "/publisher.pub");
    const QString out = QString::fromStdString(work.file("dl"));
    // An old signed release and the same file with its signature under a newer name.
    publish("ConfiguratorKMX_v0.9.0.0.run", "#!/bin/sh\n");
    ASSERT_EQ(sign(keys, home.file("releases/ConfiguratorKMX_v0.9.0.0.run")), 0);
    publish("ConfiguratorKMX_v9.9.9.9.run", "#!/bin/sh\n");
    std::filesystem::copy_file(home.file("releases/ConfiguratorKMX_v0.9.0.0.run.sig"),
                               home.file("releases/ConfiguratorKMX_v9.9.9.9.run.sig"));
    Result r = kmxcfg({"fetch", "ConfiguratorKMX_v9.9.9.9.run", "-o", out, "--pubkey", pub});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("signature not valid"), std::string::npos) << r.err;
    // Correctly signed but not newer than the running kmxcfg: refused with "not newer".
    r = kmxcfg({"fetch", "ConfiguratorKMX_v0.9.0.0.run", "-o", out, "--pubkey", pub});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not newer"), std::string::npos) << r.err;

    // Asked for a release, answered with a firmware name: refused, nothing saved.
    OneAnswerServer s("file#KMX_fw3_0007.0013.bin#4#QDFW");
    // The request names a release but OneAnswerServer sends a firmware header; kmxcfg must notice
    // the name mismatch and save nothing into the other folder.
    r = kmxcfg({"fetch", "ConfiguratorKMX_v1.0.0.10.run", "-o",
                QString::fromStdString(work.file("other")), "--pubkey", pub, "--server",
                "127.0.0.1", "--upd-port", QString::number(s.port)},
               false);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("answered with"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(work.file("other/KMX_fw3_0007.0013.bin")));
}

TEST_F(KmxcfgNetTest, ServerComesFromTheSettingsFileWhenNotGiven)
{
    std::filesystem::create_directories(appData.file("VELMORA/VELMORA KMX232(485)"));
    // Host and both ports come only from config.ini; no --server options are passed.
    writeFile(appData.file("VELMORA/VELMORA KMX232(485)/config.ini"),
              "[Address]\r\nUpdServer=127.0.0.1\r\nUpdPort=" + std::to_string(updPort) +
                  "\r\nConfPort=" + std::to_string(confPort) + "\r\n");
    // Exit 1 comes from the server having nothing for IMEI 1; if the settings had not been read,
    // kmxcfg would have gone to the default host instead.
    EXPECT_EQ(kmxcfg({"cloud", "get", "--imei", "1", "-o", "x"}, false).status, 1)
        << "reached the server, which has none";
    // The server has nothing to offer: both questions reach it and find no answer.
    const Result r = kmxcfg({"updates"}, false);
    // Both questions go to the port from the settings, and each is reported on stderr with that
    // address, while stdout stays empty.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string server = "127.0.0.1:" + std::to_string(updPort);
    EXPECT_NE(r.err.find("firmware: the update server " + server), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("configurator: the update server " + server), std::string::npos);
}

} // namespace
