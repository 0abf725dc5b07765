// UpdServer in this process on loopback, with a clock the tests move: exchanges, refusals,
// limits and the idle time-out.
#include <QDir>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/cloudkey.h"
#include "common/releasesignature.h"
#include "common/tests/tempdir.h"
#include "updserver/updserver.h"
#include "updtestkit.h"

using namespace kmx;
using namespace kmx::test;
using kmx::updserver::Connection;
using kmx::updserver::PortKind;
using kmx::updserver::UpdServer;

namespace
{

// A 15-digit IMEI that the parser accepts, used by most tests.
const std::string kImei = "350000000000011";

// A configuration-like payload holding the bytes that matter on this wire: "#", zero, 0xFF.
QByteArray payload(int size, char seed)
{
    // Byte i is (i * 7 + seed) % 256. Since 7 is odd, any payload of 256 bytes or more holds every
    // byte value, zero and 0xFF included. The size must be at least 2 for the write to b[1].
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 7 + seed) % 256);
    b[1] = '#';
    return b;
}

QByteArray header(const std::string& key, qsizetype size)
{
    // Builds "file#<key>#<size>#", the upload header. The server's download answer has the same
    // shape, which the round-trip test relies on.
    return QByteArray::fromStdString("file#" + key + "#" + std::to_string(size) + "#");
}

class UpdServerTest : public ::testing::Test
{
protected:
    // The public half of this test's key pair is written into the home folder before the first
    // start, so the server can check signatures from the beginning.
    UpdServerTest()
    {
        ensureApp();
        writeFile(home.file("publisher.pub"), release::hexLine(keys.publicKey));
        restart({});
    }
    // With openCloud, configurations without a site key are served (as most tests send).
    void restart(updserver::Settings s, bool openCloud = true)
    {
        // A port found free may be taken again before it is listened on: then other ones.
        for (int attempt = 0; attempt < 5; ++attempt) {
            // The old server is destroyed before the new one is built, so its listening ports are
            // closed before new ones are opened.
            server.reset();
            // The clock lambda reads now on every call. Tests move time by assigning now and then
            // calling checkIdleConnections themselves.
            server = std::make_unique<UpdServer>(home.path(), [this] { return now; });
            s.updatePort = freePort();
            s.configPort = freePort();
            s.cloudOpen = openCloud;
            // Two freePort calls may return the same number, and a start may fail because a port
            // was taken in the meantime; either way the attempt is thrown away.
            if (s.updatePort != s.configPort && server->start(s))
                return;
        }
        // Reached only after five failed attempts. It reports the last start error but does not
        // abort the test.
        ADD_FAILURE() << server->error();
    }
    std::size_t logCount(const std::string& t) const
    {
        const std::string text = log();
        std::size_t n = 0;
        // The search resumes one character after each match, so overlapping occurrences are
        // counted too.
        for (std::size_t at = text.find(t); at != std::string::npos; at = text.find(t, at + 1))
            ++n;
        return n;
    }
    std::string log() const { return readLog(home.file("Log")); }
    bool logHas(const std::string& t) const { return log().find(t) != std::string::npos; }
    std::string stored(const std::string& imei) const
    {
        return readFile(home.file("configs/" + imei + ".fcg"));
    }
    // Header and data go out as two separate sends, so the server must join the upload across
    // reads. The ASSERTs end only this helper, not the calling test.
    void upload(const std::string& imei, const QByteArray& data)
    {
        Client c(server->configPort());
        c.send(header(imei, data.size()));
        c.send(data);
        ASSERT_TRUE(c.waitClosed());
        ASSERT_EQ(c.received(), "EndTransfer");
    }
    quint16 updatePort() const { return server->updatePort(); }
    quint16 configPort() const { return server->configPort(); }

    TempDir home;
    // A fresh key pair per test. Files signed with keys are the ones the server accepts, and any
    // other pair stands for a wrong publisher.
    const release::KeyPair keys = release::generateKeyPair();
    qint64 now = 0;
    std::unique_ptr<UpdServer> server;
};

TEST_F(UpdServerTest, ConfigurationRoundTripsByteForByte)
{
    const QByteArray data = payload(2048, 3);
    upload(kImei, data);
    EXPECT_EQ(stored(kImei), data.toStdString());

    // The download answer is an upload-style header naming "<imei>.fcg" with the stored size,
    // followed by the bytes just as they were uploaded.
    Client c(configPort());
    c.send(QByteArray::fromStdString("download#" + kImei + "#"));
    const QByteArray expected = header(kImei + ".fcg", data.size()) + data;
    ASSERT_TRUE(c.waitFor(expected.size()));
    EXPECT_EQ(c.received(), expected);
    EXPECT_FALSE(c.closed()) << "the server waits for the client's end marker";
    c.send("endtransfer#");
    EXPECT_TRUE(c.waitClosed());
    EXPECT_TRUE(logHas(kImei + " сохранена (2048 байт)"));
    EXPECT_TRUE(logHas("конфигурация " + kImei + " выдана"));
}

// With cloudOpen false, requests without a site key are refused. cloudVersions = 3 keeps older
// uploads beside the newest one.
TEST_F(UpdServerTest, ASiteKeyKeepsEachSitesConfigurationsApartAndTheOpenCloudIsClosed)
{
    updserver::Settings s;
    s.cloudVersions = 3;
    restart(s, false);
    const quint16 port = configPort();
    auto put = [&](const std::string& key, const QByteArray& data) {
        Client c(port);
        c.send(header(key, data.size()) + data);
        EXPECT_TRUE(c.waitClosed());
        return c.received();
    };
    auto get = [&](const std::string& key) {
        Client c(port);
        c.send(QByteArray::fromStdString("download#" + key + "#"));
        // Waits until the server has either closed (a refusal) or sent more than 20 bytes, which
        // is enough for a full "file#...#" header here.
        EXPECT_TRUE(waitUntil([&] { return c.closed() || c.received().size() > 20; }));
        c.send("endtransfer#");
        c.waitClosed();
        const QByteArray got = c.received();
        // Removes the "file#name#size#" header: the first '#' from index 5 ends the name, and the
        // next one ends the size. For "file#X.fcg#2#a2" this returns "a2". Answers without that
        // header are returned as they came.
        return got.startsWith("file#") ? got.mid(got.indexOf('#', got.indexOf('#', 5) + 1) + 1)
                                       : got;
    };
    // Off by default: without a key nothing is stored or given.
    EXPECT_EQ(put(kImei, "open"), "error#a site key is needed#");
    EXPECT_EQ(get(kImei), "error#a site key is needed#");

    const std::string a = kImei + ":Site-Key.2024", b = kImei + ":Other-Site-9";
    EXPECT_EQ(put(a, "a1"), "EndTransfer");
    EXPECT_EQ(put(a, "a2"), "EndTransfer");
    EXPECT_EQ(put(b, "b1"), "EndTransfer");
    // The newest upload is served by default, ",2" selects the one before it, and ",3" does not
    // exist because only two were uploaded under this key.
    EXPECT_EQ(get(a), "a2");
    EXPECT_EQ(get(b), "b1") << "one site never reads or overwrites another's";
    EXPECT_EQ(get(a + ",2"), "a1");
    EXPECT_EQ(get(a + ",3"), "notexists#");
    EXPECT_EQ(get(kImei + ":Wrong-Key-1"), "notexists#");
    // Each site's files sit in a folder named by siteFolderName, never by the key itself. The
    // previous version is kept beside the newest as ".fcg.1".
    const std::string folder = kmx::cloud::siteFolderName("Site-Key.2024");
    EXPECT_EQ(readFile(home.file("configs/" + folder + "/" + kImei + ".fcg")), "a2");
    EXPECT_EQ(readFile(home.file("configs/" + folder + "/" + kImei + ".fcg.1")), "a1");
    EXPECT_FALSE(logHas("Site-Key")) << "the key is never logged";
    EXPECT_TRUE(logHas(kImei + " [" + folder + "] сохранена"));
}

TEST_F(UpdServerTest, AScanFromOneAddressIsSlowedAndLoggedOnce)
{
    restart({}, false);
    // kBurst misses are answered at once, and the extra four go past it into the slowed phase.
    const int scan = updserver::MissLimiter::kBurst + 4;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < scan; ++i) {
        clients.push_back(std::make_unique<Client>(configPort()));
        clients.back()->send(QByteArray::fromStdString(
            "download#3500000000" + std::to_string(10000 + i) + ":Site-Key.2024#"));
        // Only the first kBurst requests are awaited one at a time. The rest are sent without
        // waiting, so they are all pending together while answers are held back.
        if (i < updserver::MissLimiter::kBurst) // the first ones each answered before the next
            ASSERT_TRUE(clients.back()->waitClosed());
    }
    // The rest are held, one interval apart, and then answered.
    for (auto& c : clients) {
        ASSERT_TRUE(c->waitClosed());
        EXPECT_EQ(c->received(), "notexists#");
    }
    // The slowing is logged once for the whole run of misses, not once per request.
    EXPECT_EQ(logCount("ответы замедлены"), 1u);
    EXPECT_FALSE(logHas("нет конфигурации 350000000010013"))
        << "a miss during the episode is not logged on its own";
}

TEST_F(UpdServerTest, UnknownImeiIsNotexists)
{
    EXPECT_EQ(exchange(configPort(), "download#350000000000099#"), "notexists#");
}

// A cut upload must not replace or damage the configuration stored before it.
TEST_F(UpdServerTest, CutOrFailedUploadLeavesTheStoredConfiguration)
{
    const QByteArray first = payload(3000, 1);
    upload(kImei, first);
    {
        Client c(configPort());
        c.send(header(kImei, 2048) + payload(1000, 9));
        // The client leaves after 1000 of the 2048 announced bytes.
        c.close(); // goes away in the middle
    }
    // The server notices the close asynchronously, so the log is polled rather than read once.
    ASSERT_TRUE(waitUntil([&] { return logHas("получено 1000 из 2048 байт"); }));
    EXPECT_EQ(stored(kImei), first.toStdString());

    // A store that fails (a folder stands where the file belongs) is answered as refused.
    std::filesystem::create_directory(home.file("configs/350000000000012.fcg"));
    Client c(configPort());
    c.send(header("350000000000012", 10) + payload(10, 5));
    ASSERT_TRUE(c.waitClosed());
    EXPECT_EQ(c.received(), "error#cannot store the configuration#");
    EXPECT_TRUE(std::filesystem::is_directory(home.file("configs/350000000000012.fcg")));
    EXPECT_TRUE(logHas("конфигурация 350000000000012 не сохранена"));
}

TEST_F(UpdServerTest, BadRequestsAreRefusedAndTouchNothingOutside)
{
    writeFile(home.file("UpdServer.ini"), "[Config]\r\n");
    writeFile(home.file("firmware/KMX_fw3_0007.0013.bin"), firmwareFile(0x1A));
    struct Case {
        bool configPort;
        QByteArray request;
        QByteArray answerStart;
    };
    // Every request goes out on a fresh connection. IMEIs with '/', "..", or 16 digits are
    // refused. So are the sizes 66049, 0, negative and overflowing, and a 400-byte line with no
    // separator. On the update port only plain names are served: a path into firmware is refused
    // even though that file exists.
    const Case cases[] = {
        {true, "file#../x#5#12345", "error#IMEI"},
        {true, "file#35000/0#5#12345", "error#IMEI"},
        {true, "file#1234567890123456#5#12345", "error#IMEI"},
        {true, "file#350000000000011#66049#", "error#size 66049 above"},
        {true, "file#350000000000011#0#", "error#empty"},
        {true, "file#350000000000011#-5#", "error#size is not"},
        {true, "file#350000000000011#99999999999999999999999#", "error#size is not"},
        {true, "download#../../UpdServer.ini#", "error#IMEI"},
        {true, "download#35/0#", "error#IMEI"},
        {true, "GET / HTTP/1.0\r\n\r\n", "error#unknown request#"},
        {true, QByteArray(400, 'f'), "error#"},
        {false, "GetFile=../UpdServer.ini#", "file not exists"},
        {false, "GetFile=firmware/KMX_fw3_0007.0013.bin#", "file not exists"},
        {false, "GetFile=..#", "file not exists"},
        {false, "GetFile=x\r\n[00:00:00.000] - forged#", "file not exists"},
        {false, "GetFile=C:KMX_fw3_0007.0013.bin#", "file not exists"},
        {false, "GetFile=" + QByteArray(300, 'a'), "error#file name too long#"},
        {false, "Get_FW,type=x", "error#device type"},
        {false, "Get_FW,type=256", "error#device type"},
        {false, QByteArray("\x00\xff\x01 garbage", 11), "error#unknown request#"},
    };
    for (const Case& c : cases) {
        const QByteArray got = exchange(c.configPort ? configPort() : updatePort(), c.request);
        EXPECT_TRUE(got.startsWith(c.answerStart))
            << c.request.left(60).toStdString() << " -> " << got.toStdString();
    }
    // No case may leave anything in configs, and the ini file must keep its content.
    EXPECT_EQ(QDir(QString::fromStdString(home.file("configs")))
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                  .size(),
              0);
    EXPECT_EQ(readFile(home.file("UpdServer.ini")), "[Config]\r\n");
    EXPECT_TRUE(logHas("отказ: unknown request"));
    EXPECT_TRUE(logHas("(не простое имя)"));
    // The CR and LF in the requested name become '?' in the log, so the name stays inside one log
    // line instead of starting a forged one.
    EXPECT_FALSE(logHas("\n[00:00:00.000] - forged")) << "a name cannot forge a log line";
    EXPECT_TRUE(logHas("файл \"x??[00:00:00.000] - forged\""));
}

TEST_F(UpdServerTest, OffersTheNewestVerifiedFirmwareOfTheTypeThenTheFamily)
{
    const std::string fw = home.file("firmware");
    const auto other = release::generateKeyPair();
    publishSigned(fw, "KMX_fw9_0001.0001.bin", firmwareFile(0x0A), keys);  // 2G
    publishSigned(fw, "KMX_fw10_0001.0001.bin", firmwareFile(0x1A), keys); // 3G, newer
    publishSigned(fw, "KMX_fw11_0001.0001.bin", firmwareFile(0x0B), keys); // another family
    publishSigned(fw, "KMX_fw12_0001.0001.bin", "not a firmware file", keys);
    // Cut short of the image its header announces: a bootloader refuses it.
    publishSigned(fw, "KMX_fw13_0001.0001.bin", firmwareFile(0x0A, 600).substr(0, 700), keys);
    publishSigned(fw, "KMX_fw14_0001.0001.bin", firmwareFile(0x0A), other); // wrong key
    publishSigned(fw, "KMX#fw15_0001.0001.bin", firmwareFile(0x0A), keys);  // cannot be asked for
    // A signed 2G file copied under a newer name: its signature covers the old name.
    writeFile(fw + "/KMX_fw16_0001.0001.bin", firmwareFile(0x0A));
    std::filesystem::copy_file(fw + "/KMX_fw9_0001.0001.bin.sig",
                               fw + "/KMX_fw16_0001.0001.bin.sig");
    struct Case {
        const char* request;
        const char* answer;
    };
    // Two rounds: the second must give the same answers and add no log lines, which the counts of
    // 1 below check.
    for (int round = 0; round < 2; ++round)
        for (const Case& c :
             {Case{"Get_FW,type=10", "KMX_fw9_0001.0001.bin"}, // exact type
              Case{"Get_FW,type=26", "KMX_fw10_0001.0001.bin"},
              Case{"Get_FW,type=42", "KMX_fw10_0001.0001.bin"}, // the family
              Case{"Get_FW,type=27", "KMX_fw11_0001.0001.bin"}, Case{"Get_FW,type=5", ""}})
            EXPECT_EQ(exchange(updatePort(), c.request), c.answer) << c.request;
    // Each file that is passed over for its signature or name is logged once.
    EXPECT_EQ(logCount("KMX_fw14_0001.0001.bin не предлагается: подпись не подтверждена"), 1u);
    EXPECT_EQ(logCount("KMX_fw16_0001.0001.bin не предлагается"), 1u);
    EXPECT_EQ(logCount("KMX#fw15_0001.0001.bin пропущен"), 1u);

    const std::string rel = home.file("releases");
    for (const char* n :
         {"ConfiguratorKMX_v1.0.0.9.run", "ConfiguratorKMX_v1.0.0.10.run", "Other_v9.0.0.0.run"})
        publishSigned(rel, n, "release", keys);
    publishSigned(rel, "ConfiguratorKMX_v1.0.0.12.run", "release", other);
    writeFile(rel + "/ConfiguratorKMX_v1.0.0.11.run", "unsigned");
    writeFile(rel + "/ConfiguratorKMX_v1.0.0.13.run", "release");
    writeFile(rel + "/ConfiguratorKMX_v1.0.0.13.run.sig",
              readFile(rel + "/ConfiguratorKMX_v1.0.0.9.run.sig"));
    EXPECT_EQ(exchange(updatePort(), "Get_CONFUPD:KMX232(485)#"), "ConfiguratorKMX_v1.0.0.10.run");
    // Asked twice so that the once-only logging of the refused releases is checked.
    EXPECT_EQ(exchange(updatePort(), "Get_CONFUPD:KMX232(485)#"), "ConfiguratorKMX_v1.0.0.10.run");
    EXPECT_EQ(logCount("ConfiguratorKMX_v1.0.0.12.run не предлагается"), 1u);
    EXPECT_EQ(logCount("ConfiguratorKMX_v1.0.0.13.run не предлагается"), 1u);
    // A file mended in place is looked at again.
    publishSigned(rel, "ConfiguratorKMX_v1.0.0.12.run", "release 12", keys);
    EXPECT_EQ(exchange(updatePort(), "Get_CONFUPD:KMX232(485)#"), "ConfiguratorKMX_v1.0.0.12.run");
}

TEST_F(UpdServerTest, WithoutThePublisherKeyNothingIsOfferedAndABadKeyStopsTheStart)
{
    publishSigned(home.file("firmware"), "KMX_fw9_0001.0001.bin", firmwareFile(0x0A), keys);
    publishSigned(home.file("releases"), "ConfiguratorKMX_v1.0.0.9.run", "release", keys);
    std::filesystem::remove(home.file("publisher.pub"));
    // The server still starts without a key file but offers nothing, because no signature can be
    // checked.
    restart({});
    EXPECT_TRUE(logHas("Нет ключа издателя"));
    EXPECT_EQ(exchange(updatePort(), "Get_FW,type=10"), "");
    EXPECT_EQ(exchange(updatePort(), "Get_CONFUPD:KMX232(485)#"), "");
    // Files are still served on request: the client checks them itself.
    Client c(updatePort());
    c.send("GetFile=KMX_fw9_0001.0001.bin#");
    ASSERT_TRUE(c.waitFor(5));
    EXPECT_TRUE(c.received().startsWith("file#"));

    updserver::Settings s;
    s.publisherKeyPath = home.file("keys/publisher.pub");
    writeFile(home.file("publisher.pub"), "not a key");
    s.publisherKeyPath = home.file("publisher.pub");
    // A second server on the same home folder, on its own ports, whose key file holds text that is
    // not a key. Here the start itself must fail, and the error must name the publisher key.
    UpdServer other(home.path());
    s.updatePort = freePort();
    s.configPort = freePort();
    EXPECT_FALSE(other.start(s));
    EXPECT_NE(other.error().find("publisher key"), std::string::npos) << other.error();
}

TEST_F(UpdServerTest, LinksInTheFoldersAreNeitherServedNorWrittenThrough)
{
    TempDir outside;
    const std::string secret = outside.file("secret");
    writeFile(secret, firmwareFile(0x0A));
    const std::string fw = home.file("firmware/KMX_fw3_0007.0013.bin");
    // The firmware entry is a symlink to a file outside home, with a valid signature over the real
    // bytes. Only the link check stands in its way.
    std::filesystem::create_symlink(secret, fw);
    writeFile(fw + ".sig",
              release::signPublishedFile("KMX_fw3_0007.0013.bin", asBytes(readFile(secret)), keys)
                  .value());
    std::filesystem::create_symlink(secret, home.file("configs/" + kImei + ".fcg"));

    EXPECT_EQ(exchange(updatePort(), "GetFile=KMX_fw3_0007.0013.bin#"), "file not exists");
    EXPECT_EQ(exchange(updatePort(), "Get_FW,type=10"), "");
    // Asked twice, but the skipped link is logged only once.
    EXPECT_EQ(exchange(updatePort(), "Get_FW,type=10"), "");
    EXPECT_EQ(logCount("Ссылка " + fw + " пропущена"), 1u);
    EXPECT_EQ(exchange(configPort(), QByteArray::fromStdString("download#" + kImei + "#")),
              "notexists#");
    Client c(configPort());
    c.send(header(kImei, 10) + payload(10, 5));
    ASSERT_TRUE(c.waitClosed());
    // Storing over a link to the outside file is refused: neither the link nor its target is
    // replaced.
    EXPECT_EQ(c.received(), "error#cannot store the configuration#");
    EXPECT_EQ(readFile(secret), firmwareFile(0x0A)) << "the link's target is untouched";
    EXPECT_TRUE(std::filesystem::is_symlink(home.file("configs/" + kImei + ".fcg")));
}

TEST_F(UpdServerTest, FileDownloadIsWholeAndEndsWithTheClientsMarker)
{
    // 5 MiB is more than a socket buffer holds, so the server must send in pieces as the client
    // reads.
    const std::string image = firmwareFile(0x0A, 5 * 1024 * 1024); // more than a socket holds
    writeFile(home.file("firmware/KMX_fw3_0007.0013.bin"), image);
    Client c(updatePort());
    c.send("GetFile=KMX_fw3_0007.0013.bin#");
    const std::string head = "file#KMX_fw3_0007.0013.bin#" + std::to_string(image.size()) + "#";
    // The whole header and image must arrive before the client sends EndTransfer. The connection
    // closes only after that marker.
    ASSERT_TRUE(c.waitFor(qsizetype(head.size() + image.size())));
    EXPECT_TRUE(c.received().toStdString() == head + image);
    c.send("EndTransfer");
    EXPECT_TRUE(c.waitClosed());
    EXPECT_TRUE(logHas("файл KMX_fw3_0007.0013.bin передан"));
}

// A client that ends its sending after the request (as "nc -N" does) is still answered,
// and a file it asked for still reaches it whole.
TEST_F(UpdServerTest, AClientThatEndsItsSendingStillGetsTheAnswer)
{
    // The expected GetFile size counts the file as 512 bytes longer than the image size given to
    // firmwareFile.
    publishSigned(home.file("firmware"), "KMX_fw3_0007.0013.bin", firmwareFile(0x0A, 3 << 20),
                  keys);
    struct Case {
        std::string request, answerStart;
        std::size_t size;
    };
    const std::string name = "KMX_fw3_0007.0013.bin";
    for (const Case& c :
         {Case{"Get_FW,type=10", name, name.size()},
          Case{"GetFile=" + name + "#", "file#" + name + "#",
               std::size_t(header(name, 512 + (3 << 20)).size()) + 512 + (3u << 20)}}) {
        // A raw POSIX socket is used because shutdown(SHUT_WR) half-closes it, so the server sees
        // end-of-input right after the request.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(updatePort());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::send(fd, c.request.data(), c.request.size(), 0), ssize_t(c.request.size()));
        ::shutdown(fd, SHUT_WR);
        std::string got;
        std::vector<char> buf(1 << 16);
        EXPECT_TRUE(waitUntil([&] {
            for (;;) {
                // Drains everything available without blocking. It returns true only when recv
                // gives 0, meaning the server has closed; EAGAIN or an error returns false so
                // waitUntil tries again.
                const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
                if (n > 0)
                    got.append(buf.data(), std::size_t(n));
                else
                    return n == 0;
            }
        }));
        ::close(fd);
        // A short count would mean the server closed before the whole file was sent.
        EXPECT_EQ(got.size(), c.size) << c.request;
        EXPECT_EQ(got.substr(0, c.answerStart.size()), c.answerStart);
    }
}

TEST_F(UpdServerTest, HalfRequestsEndAtTheirDeadlineAndSilentOnesWhenIdle)
{
    publishSigned(home.file("firmware"), "KMX_fw3_0007.0013.bin", firmwareFile(0x0A), keys);
    // Three stalled clients: a half-sent request, an upload with 3 of its 100 bytes, and bytes
    // that no request begins with.
    Client half(updatePort());
    half.send("Get_FW,ty");
    Client halfUpload(configPort());
    halfUpload.send(header(kImei, 100) + "abc");
    Client garbage(configPort());
    garbage.send("\x01\x02\x03");
    // The stalled connections do not hold up other clients.
    EXPECT_EQ(exchange(updatePort(), "Get_FW,type=10"), "KMX_fw3_0007.0013.bin");
    // Garbage is refused at once, without any move of the clock.
    EXPECT_TRUE(garbage.waitClosed());

    // A request trickling in a byte at a time is still ended 10 s after the connection.
    now += 5'000;
    half.send("p");
    // The deadline is counted from the connect at now = 0, so the byte sent at 5000 ms does not
    // push it back. One millisecond short of it the connection must still be open.
    now = UpdServer::kRequestDeadlineMs - 1;
    server->checkIdleConnections();
    EXPECT_EQ(server->connectionCount(PortKind::Update), 1u);
    now = UpdServer::kRequestDeadlineMs;
    server->checkIdleConnections();
    EXPECT_TRUE(half.waitClosed());
    EXPECT_TRUE(logHas("запрос не получен за 10 с"));
    EXPECT_FALSE(halfUpload.closed()) << "an upload under way has its own time";

    // At 30 s with no exchange, the half upload is dropped and nothing is stored for its IMEI.
    now = 30'000;
    server->checkIdleConnections();
    EXPECT_TRUE(halfUpload.waitClosed());
    EXPECT_TRUE(logHas("нет обмена 30 с"));
    EXPECT_FALSE(std::filesystem::exists(home.file("configs/" + kImei + ".fcg")));
}

TEST_F(UpdServerTest, ATransferEndsAtItsDeadlineHoweverItTrickles)
{
    // Silence alone ends nothing here: only the transfer deadline can.
    writeFile(home.file("UpdServer.ini"), "[Config]\r\nidletimeout=3600\r\n");
    updserver::Settings s = updserver::Settings::read(home.file("UpdServer.ini"));
    restart(s);
    Client upload(configPort());
    upload.send(header(kImei, 66048) + "abc");
    ASSERT_TRUE(waitUntil([&] {
        return server->connectionCount(PortKind::Config, Connection::State::Receiving) == 1;
    }));
    // 30 s and 66048 bytes at 4096 bytes/s.
    const qint64 deadline = UpdServer::kTransferGraceMs + 66048 / 4096 * 1000;
    now = UpdServer::kRequestDeadlineMs;
    server->checkIdleConnections();
    EXPECT_EQ(server->connectionCount(PortKind::Config), 1u) << "past the request deadline";
    now = deadline - 1;
    // A byte arriving one millisecond before the deadline does not extend it.
    upload.send("d");
    server->checkIdleConnections();
    EXPECT_EQ(server->connectionCount(PortKind::Config), 1u);
    now = deadline;
    server->checkIdleConnections();
    EXPECT_TRUE(upload.waitClosed());
    EXPECT_TRUE(logHas("обмен не закончен в срок"));
}

TEST_F(UpdServerTest, OneSourceHoldsAFewPlacesAndOthersAreServed)
{
    std::vector<std::unique_ptr<Client>> flood;
    // Seven connections from 127.0.0.1. Only kMaxConnectionsPerAddress stay open, and the rest
    // must be closed.
    for (int i = 0; i < 7; ++i)
        flood.push_back(std::make_unique<Client>(updatePort()));
    ASSERT_TRUE(waitUntil([&] {
        return server->connectionCount(PortKind::Update) == UpdServer::kMaxConnectionsPerAddress;
    }));
    for (std::size_t i = UpdServer::kMaxConnectionsPerAddress; i < flood.size(); ++i)
        EXPECT_TRUE(flood[i]->waitClosed());
    // A refusal is logged once, not once for each refused connection.
    EXPECT_EQ(logCount("отказ: уже 4 соединения с адреса 127.0.0.1 на порту обновлений"), 1u);
    // Another address is served at once, on both ports.
    Client other(updatePort(), QHostAddress("127.0.0.2"));
    other.send("Get_FW,type=10");
    EXPECT_TRUE(other.waitClosed());
    EXPECT_EQ(other.received(), "");
    EXPECT_EQ(exchange(configPort(), "download#1#"), "notexists#");
}

TEST_F(UpdServerTest, ThirtyTwoConnectionsPerPortAreServedAndMoreRefused)
{
    std::vector<std::unique_ptr<Client>> clients;
    // i / kMaxConnectionsPerAddress picks the source address, so each address stays within its own
    // limit while the port fills up.
    for (std::size_t i = 0; i < UpdServer::kMaxConnectionsPerPort; ++i)
        clients.push_back(std::make_unique<Client>(
            configPort(),
            QHostAddress(
                QString("127.0.0.%1").arg(10 + i / UpdServer::kMaxConnectionsPerAddress))));
    // The literal 32 here and in the log text below matches kMaxConnectionsPerPort.
    ASSERT_TRUE(waitUntil([&] { return server->connectionCount(PortKind::Config) == 32; }));
    Client extra(configPort(), QHostAddress("127.0.0.99"));
    EXPECT_TRUE(extra.waitClosed());
    EXPECT_TRUE(logHas("отказ: уже 32 соединения на порту конфигураций"));
    // The other port is not affected, and a freed place is taken again.
    EXPECT_EQ(exchange(updatePort(), "Get_FW,type=10"), "");
    // Destroying the last client frees a place, which a new connection must then get.
    clients.pop_back();
    ASSERT_TRUE(waitUntil([&] { return server->connectionCount(PortKind::Config) == 31; }));
    EXPECT_EQ(exchange(configPort(), "download#1#"), "notexists#");
}

TEST_F(UpdServerTest, PortsListenOnTheirBindAddress)
{
    updserver::Settings s;
    s.updateBind = "127.0.0.1";
    s.configBind = "127.0.0.3";
    restart(s);
    QTcpSocket wrong;
    wrong.connectToHost(QHostAddress("127.0.0.2"), updatePort());
    EXPECT_FALSE(wrong.waitForConnected(5000));
    EXPECT_EQ(exchange(updatePort(), "Get_FW,type=10"), "");
    QTcpSocket config;
    config.connectToHost(QHostAddress("127.0.0.3"), configPort());
    EXPECT_TRUE(config.waitForConnected(5000));
    EXPECT_TRUE(logHas("на адресе 127.0.0.3"));

    // A bind address that does not parse makes start fail, and the error must quote the text.
    UpdServer bad(home.path());
    s.updateBind = "not an address";
    s.updatePort = freePort();
    s.configPort = freePort();
    EXPECT_FALSE(bad.start(s));
    EXPECT_NE(bad.error().find("not an address"), std::string::npos) << bad.error();
}

} // namespace
