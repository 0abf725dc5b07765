// The configurator's network sessions over real loopback sockets: against UpdServer in this
// process, and against a scripted server for answers UpdServer never gives. Timers are
// driven by calling their handlers.
#include <QTcpServer>
#include <QTcpSocket>
#include <filesystem>
#include <gtest/gtest.h>

#include "common/releasesignature.h"
#include "common/tests/eventloopkit.h"
#include "common/tests/tempdir.h"
#include "configurator/net/config_exchange.h"
#include "configurator/net/qt_net_transport.h"
#include "configurator/net/release_check.h"
#include "configurator/net/update_fetch.h"
#include "configurator/net/update_query.h"
#include "updserver/updserver.h"

using namespace kmx;
using namespace kmx::net;
using namespace kmx::test;

namespace
{

// The running program's version in these tests.
const std::string kOwn = "1.0.0.0";

// Records what each session reports.
struct Recorder final : ConfigExchangeEvents, UpdateQueryEvents, UpdateFetchEvents {
    // Each report in the order it arrived; has() matches by prefix, since failure texts go on
    // after their start.
    std::vector<std::string> events;
    std::string received;
    // Set by queryEnded without adding an event, so the comparisons of events stay the same with
    // or without it.
    bool ended = false;
    void add(std::string e) { events.push_back(std::move(e)); }
    bool has(const std::string& prefix) const
    {
        for (const auto& e : events)
            if (e.starts_with(prefix))
                return true;
        return false;
    }
    void uploadStored() override { add("stored"); }
    void configurationReceived(const std::string& bytes) override
    {
        received = bytes;
        add("received");
    }
    void configurationNotStored() override { add("notstored"); }
    void configurationUnreadable(const std::string& p) override { add("unreadable " + p); }
    void exchangeFailed(bool, int code, const std::string& t) override
    {
        add("failed " + std::to_string(code) + " " + t);
    }
    void firmwareOffered(const std::string& a) override { add("firmware " + a); }
    void configuratorOffered(const std::string& a) override { add("configurator " + a); }
    void queryFailed(int code, const std::string& t) override
    {
        add("queryfailed " + std::to_string(code) + " " + t);
    }
    void queryTimedOut() override { add("timedout"); }
    void queryEnded() override { ended = true; }
    void downloadStarted(std::uint64_t size) override { add("started " + std::to_string(size)); }
    void downloadSaved(const std::string& path) override { add("saved " + path); }
    void downloadNotOnServer() override { add("notonserver"); }
    void downloadFailed(int code, const std::string& t) override
    {
        add("dlfailed " + std::to_string(code) + " " + t);
    }
    // Only whether v holds a value is checked: an error becomes "rejected <reason>", anything else
    // "verified <path>".
    void releaseChecked(const std::string& path, const Expected<bool>& v) override
    {
        add(v ? "verified " + path : "rejected " + v.error());
    }
};

class SessionsTest : public ::testing::Test
{
protected:
    // UpdServer runs inside the test process on two free loopback ports; cloudOpen lets
    // configuration calls work without a site key.
    SessionsTest()
    {
        ensureApp();
        writeFile(home.file("publisher.pub"), release::hexLine(publisher.publicKey));
        server = std::make_unique<updserver::UpdServer>(home.path());
        updserver::Settings s;
        s.updatePort = freePort();
        s.configPort = freePort();
        s.cloudOpen = true;
        EXPECT_TRUE(server->start(s)) << server->error();
    }
    ServerEndpoint updates() const { return {"127.0.0.1", server->updatePort()}; }
    ServerEndpoint configs() const { return {"127.0.0.1", server->configPort()}; }

    TempDir home, downloads;
    // The key the server offers files by.
    const release::KeyPair publisher = release::generateKeyPair();
    std::unique_ptr<updserver::UpdServer> server;
    // UpdateFetch is given both transports; ConfigExchange and UpdateQuery use only the first.
    QtNetTransport transport, second;
    Recorder events;
};

TEST_F(SessionsTest, ConfigurationRoundTripAndNotexists)
{
    ConfigExchange exchange(transport, events);
    // i*31 mod 256 with odd 31 runs through all 256 byte values, so the 2048 bytes hold each
    // value, NUL and '#' among them, 8 times over.
    std::string file(2048, '\0');
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = char(i * 31 % 256);
    // Checked before any connection: an empty or '#'-holding IMEI, a site key with '#', and
    // version 0 each return their own Start value.
    EXPECT_EQ(exchange.upload(configs(), "", nullptr), ConfigExchange::Start::EmptyKey);
    EXPECT_EQ(exchange.upload(configs(), "35#1", nullptr), ConfigExchange::Start::BadKey);
    EXPECT_EQ(exchange.download(configs(), "35", "Site#Key:1"), ConfigExchange::Start::BadSiteKey);
    EXPECT_EQ(exchange.download(configs(), "35", "", 0), ConfigExchange::Start::BadKey);
    ASSERT_EQ(exchange.upload(configs(), "350000000000011", [&] { return Expected(file); }),
              ConfigExchange::Start::Started);
    // The pause's timer is driven by its handler.
    ASSERT_TRUE(waitUntil([&] {
        exchange.pauseElapsed();
        return !exchange.busy();
    }));
    EXPECT_EQ(events.events, std::vector<std::string>{"stored"});

    exchange.download(configs(), "350000000000011");
    ASSERT_TRUE(waitUntil([&] { return !exchange.busy(); }));
    EXPECT_EQ(events.events.back(), "received");
    EXPECT_EQ(events.received, file);
    // The server logs the handout only after the client's end marker, so this line shows the
    // marker was sent.
    EXPECT_TRUE(waitUntil([&] {
        return readLog(home.file("Log")).find("350000000000011 выдана") != std::string::npos;
    })) << "the server got endtransfer#";

    // An IMEI never stored gives "notstored", not a failure.
    exchange.download(configs(), "350000000000012");
    ASSERT_TRUE(waitUntil([&] { return !exchange.busy(); }));
    EXPECT_EQ(events.events.back(), "notstored");

    // A configuration above the bound is refused before anything is sent.
    exchange.upload(configs(), "350000000000013", [] { return Expected(std::string(66049, 'x')); });
    // 66049 bytes is refused locally with code -1, and no file appears in the server's store.
    ASSERT_TRUE(waitUntil([&] { return !exchange.busy(); }));
    EXPECT_TRUE(events.has("failed -1 the configuration file has 66049 bytes"));
    EXPECT_FALSE(std::filesystem::exists(home.file("configs/350000000000013.fcg")));
}

TEST_F(SessionsTest, FirmwareQueryAndSilentServerTimeOut)
{
    std::string fw(600, 'x');
    fw.replace(0, 5, "QDFW\x1a");
    fw.replace(8, 4, std::string("\x58\0\0\0", 4)); // the image: 88 bytes
    writeFile(home.file("firmware/KMX_fw3_0007.0013.bin"), fw);
    writeFile(home.file("firmware/KMX_fw3_0007.0013.bin.sig"),
              release::signPublishedFile("KMX_fw3_0007.0013.bin", asBytes(fw), publisher).value());
    UpdateQuery query(transport, events);
    query.askFirmware(updates(), 0x0A);
    ASSERT_TRUE(waitUntil([&] {
        // sendQuestion is the handler of the query's send timer and is called on each poll; the
        // query ends in mode None after one firmware offer.
        query.sendQuestion();
        return events.ended;
    }));
    EXPECT_EQ(events.events, std::vector<std::string>{"firmware KMX_fw3_0007.0013.bin"});
    EXPECT_EQ(query.mode(), UpdateQuery::Mode::None);

    // A server that takes the connection and never answers: dropped after ten ticks.
    QTcpServer silent;
    // The connection is queued but never accepted, so no answer ever comes; only secondTick can
    // end the query.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    events = Recorder{};
    query.askConfigurator({"127.0.0.1", silent.serverPort()});
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    // After kAnswerSeconds-1 ticks the query still waits; the next tick drops it with "timedout".
    for (int i = 0; i < UpdateQuery::kAnswerSeconds - 1; ++i)
        query.secondTick();
    EXPECT_EQ(query.mode(), UpdateQuery::Mode::Configurator);
    query.secondTick();
    EXPECT_EQ(query.mode(), UpdateQuery::Mode::None);
    EXPECT_EQ(events.events, std::vector<std::string>{"timedout"});
}

TEST_F(SessionsTest, FileDownloadIsWholeAndNamesAreChecked)
{
    // 300 KiB, so "started 307200"; the i%251 pattern makes any shifted or missing block show in
    // the compared bytes.
    std::string fw(300 * 1024, '\0');
    for (std::size_t i = 0; i < fw.size(); ++i)
        fw[i] = char(i % 251);
    writeFile(home.file("firmware/KMX_fw3_0007.0013.bin"), fw);
    UpdateFetch fetch(transport, second, events);
    ASSERT_TRUE(
        fetch.start(updates(), "KMX_fw3_0007.0013.bin", downloads.path(), std::nullopt, kOwn));
    ASSERT_TRUE(waitUntil([&] { return !fetch.busy(); }));
    EXPECT_TRUE(events.has("started 307200"));
    EXPECT_EQ(events.events.back(), "saved " + downloads.file("KMX_fw3_0007.0013.bin"));
    EXPECT_EQ(readFile(downloads.file("KMX_fw3_0007.0013.bin")), fw);

    ASSERT_TRUE(
        fetch.start(updates(), "KMX_fw9_0000.0000.bin", downloads.path(), std::nullopt, kOwn));
    ASSERT_TRUE(waitUntil([&] { return !fetch.busy(); }));
    EXPECT_EQ(events.events.back(), "notonserver");
    // A name containing '#' would break the request's fields, so start() refuses it before
    // connecting.
    EXPECT_FALSE(fetch.start(updates(), "a#b", downloads.path(), std::nullopt, kOwn));
}

// A scripted server: answers the first request with `answer` and stays open.
struct ScriptedServer {
    // Each accepted connection replaces peer; answer is written once on the first data, and got
    // keeps every byte that was received.
    explicit ScriptedServer(QByteArray answerBytes) : answer(std::move(answerBytes))
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [this] {
                const bool first = got.isEmpty();
                got += peer->readAll();
                if (first)
                    peer->write(answer);
            });
        });
    }
    ServerEndpoint endpoint() const { return {"127.0.0.1", server.serverPort()}; }
    QTcpServer server;
    QTcpSocket* peer = nullptr;
    QByteArray answer, got;
};

TEST_F(SessionsTest, ExactSizeEndsWithOneMarkerAndBadHeadersSaveNothing)
{
    {
        // The server's name carries a folder; after the last backslash it matches the request.
        // Exactly 5 announced bytes arrive, and the client must then send one EndTransfer and
        // close.
        ScriptedServer s("file#dir\\KMX_fw3_0007.0013.bin#5#12345");
        UpdateFetch fetch(transport, second, events);
        ASSERT_TRUE(fetch.start(s.endpoint(), "KMX_fw3_0007.0013.bin", downloads.path(), {}, kOwn));
        ASSERT_TRUE(waitUntil([&] { return !fetch.busy() && s.got.contains("EndTransfer"); }));
        EXPECT_TRUE(waitUntil([&] { return s.peer->state() != QAbstractSocket::ConnectedState; }));
        EXPECT_EQ(s.got, "GetFile=KMX_fw3_0007.0013.bin#EndTransfer") << "the marker goes once";
        EXPECT_EQ(readFile(downloads.file("KMX_fw3_0007.0013.bin")), "12345");
    }
    // Traversal, oversize and "C:\.." headers each end with code -1; afterwards the downloads
    // folder holds only the one file from the block above.
    const QByteArray refused[] = {"file#../../x.bin#5#12345", "file#x.bin#16777217#",
                                  "file#C:\\..#5#12345"};
    for (const QByteArray& answer : refused) {
        ScriptedServer s(answer);
        UpdateFetch fetch(transport, second, events);
        ASSERT_TRUE(fetch.start(s.endpoint(), "x.bin", downloads.path(), {}, kOwn));
        ASSERT_TRUE(waitUntil([&] { return !fetch.busy(); }));
        EXPECT_TRUE(events.events.back().starts_with("dlfailed -1")) << answer.toStdString();
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads.path()),
                            std::filesystem::directory_iterator()),
              1);

    // A transfer that stalls is ended after the stall time; nothing is saved.
    ScriptedServer stalled("file#late.bin#100#0123456789");
    // Only 10 of 100 announced bytes ever come; kStallSeconds ticks without progress end the
    // transfer and leave no partial file.
    UpdateFetch fetch(transport, second, events);
    ASSERT_TRUE(fetch.start(stalled.endpoint(), "late.bin", downloads.path(), {}, kOwn));
    ASSERT_TRUE(waitUntil([&] { return events.has("started 100"); }));
    for (int i = 0; i < FileDownload::kStallSeconds - 1; ++i)
        fetch.secondTick();
    EXPECT_TRUE(fetch.busy());
    fetch.secondTick();
    EXPECT_FALSE(fetch.busy());
    EXPECT_TRUE(events.events.back().starts_with("dlfailed -1 no progress"));
    EXPECT_FALSE(std::filesystem::exists(downloads.file("late.bin")));
}

TEST_F(SessionsTest, UploadAnswerWithTheMarkerInsideOtherTextIsRecognised)
{
    // The marker is searched for anywhere in the answer, so text around it still counts as stored.
    ScriptedServer s("ok, EndTransfer, bye");
    ConfigExchange exchange(transport, events);
    exchange.upload(s.endpoint(), "1", [] { return Expected(std::string("CV")); });
    ASSERT_TRUE(waitUntil([&] { return !exchange.busy(); }));
    EXPECT_EQ(events.events, std::vector<std::string>{"stored"});

    ScriptedServer refusing("error#IMEI is not 1 to 15 digits#");
    exchange.upload(refusing.endpoint(), "1", [] { return Expected(std::string("CV")); });
    ASSERT_TRUE(waitUntil([&] { return !exchange.busy(); }));
    EXPECT_TRUE(events.events.back().starts_with("failed -1 the server refused"));
}

TEST_F(SessionsTest, OnlyAReleaseSignedByThePublisherIsStarted)
{
    const auto other = release::generateKeyPair();
    const std::string marker = downloads.file("started");
    // The script creates marker only if it really runs, which shows whether any release was
    // started.
    const std::string script = "#!/bin/sh\ntouch '" + marker + "'\n";
    const std::string rel = home.file("releases/");
    writeFile(rel + "ConfiguratorKMX_v1.0.0.10.run", script);
    writeFile(
        rel + "ConfiguratorKMX_v1.0.0.10.run.sig",
        release::signPublishedFile("ConfiguratorKMX_v1.0.0.10.run", asBytes(script), publisher)
            .value());
    writeFile(rel + "ConfiguratorKMX_v1.0.0.11.run", script);
    writeFile(rel + "ConfiguratorKMX_v1.0.0.11.run.sig",
              release::signPublishedFile("ConfiguratorKMX_v1.0.0.11.run", asBytes(script), other)
                  .value());
    writeFile(rel + "ConfiguratorKMX_v1.0.0.12.run", script); // unsigned

    struct Case {
        const char* name;
        bool valid;
    };
    for (const Case& c : {Case{"ConfiguratorKMX_v1.0.0.11.run", false},
                          Case{"ConfiguratorKMX_v1.0.0.12.run", false},
                          Case{"ConfiguratorKMX_v1.0.0.10.run", true}}) {
        UpdateFetch fetch(transport, second, events);
        ASSERT_TRUE(fetch.start(updates(), c.name, downloads.path(), publisher.publicKey, kOwn));
        ASSERT_TRUE(waitUntil([&] { return !fetch.busy(); }));
        const std::string path = downloads.file(c.name);
        EXPECT_EQ(events.events.back().starts_with("verified"), c.valid) << events.events.back();
        EXPECT_EQ(readFile(path), script) << "the file stays in the downloads folder";
        // The invalid ones come first: nothing may have started before the valid one.
        EXPECT_FALSE(std::filesystem::exists(marker)) << "started before " << c.name;
        // startVerifiedRelease checks again by itself: the file name, the publisher key and the
        // running version, and it starts only the valid release.
        EXPECT_EQ(bool(startVerifiedRelease(path, {c.name, publisher.publicKey, kOwn})), c.valid);
        if (c.valid)
            EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(marker); }));
    }
}

// A signed release copied with its signature under a newer name, a signed release not newer
// than the running program, and a signed release the server sends when another was asked for:
// none is taken, the last one not even saved.
TEST_F(SessionsTest, NoRollbackThroughARenamedOrOlderSignedRelease)
{
    const std::string script = "#!/bin/sh\nexit 0\n";
    const std::string rel = home.file("releases/");
    const std::string oldSig =
        release::signPublishedFile("ConfiguratorKMX_v1.0.0.9.run", asBytes(script), publisher)
            .value();
    writeFile(rel + "ConfiguratorKMX_v1.0.0.9.run", script);
    writeFile(rel + "ConfiguratorKMX_v1.0.0.9.run.sig", oldSig);
    writeFile(rel + "ConfiguratorKMX_v9.9.9.9.run", script);
    writeFile(rel + "ConfiguratorKMX_v9.9.9.9.run.sig", oldSig);

    struct Case {
        const char* name;
        const char* own;
        const char* refusal;
    };
    for (const Case& c : {Case{"ConfiguratorKMX_v9.9.9.9.run", "1.0.0.0", "does not match"},
                          Case{"ConfiguratorKMX_v1.0.0.9.run", "1.0.0.9", "not newer"},
                          Case{"ConfiguratorKMX_v1.0.0.9.run", "1.0.0.10", "not newer"}}) {
        UpdateFetch fetch(transport, second, events);
        ASSERT_TRUE(fetch.start(updates(), c.name, downloads.path(), publisher.publicKey, c.own));
        ASSERT_TRUE(waitUntil([&] { return !fetch.busy(); }));
        EXPECT_TRUE(events.events.back().starts_with("rejected")) << events.events.back();
        EXPECT_NE(events.events.back().find(c.refusal), std::string::npos) << events.events.back();
        EXPECT_FALSE(
            startVerifiedRelease(downloads.file(c.name), {c.name, publisher.publicKey, c.own}));
    }
    UpdateFetch fetch(transport, second, events);
    ASSERT_TRUE(fetch.start(updates(), "ConfiguratorKMX_v1.0.0.9.run", downloads.path(),
                            publisher.publicKey, "1.0.0.0"));
    ASSERT_TRUE(waitUntil([&] { return !fetch.busy(); }));
    EXPECT_TRUE(events.events.back().starts_with("verified")) << events.events.back();

    // The server answers a request for one release with another: refused, nothing saved.
    std::filesystem::remove_all(downloads.path());
    ScriptedServer s("file#ConfiguratorKMX_v1.0.0.9.run#" + QByteArray::number(script.size()) +
                     "#" + QByteArray::fromStdString(script));
    ASSERT_TRUE(fetch.start(s.endpoint(), "ConfiguratorKMX_v1.0.0.10.run", downloads.path(),
                            publisher.publicKey, "1.0.0.0"));
    ASSERT_TRUE(waitUntil([&] { return !fetch.busy(); }));
    EXPECT_TRUE(events.events.back().starts_with("dlfailed -1 the server answered with"))
        << events.events.back();
    EXPECT_FALSE(std::filesystem::exists(downloads.path()) &&
                 !std::filesystem::is_empty(downloads.path()));
}

} // namespace
