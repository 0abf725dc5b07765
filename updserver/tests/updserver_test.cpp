// UpdServer in this process on loopback, with a clock the tests move: exchanges, refusals,
// limits and the idle time-out.
#include <QDir>
#include <filesystem>
#include <gtest/gtest.h>

#include "common/tests/tempdir.h"
#include "updserver/updserver.h"
#include "updtestkit.h"

using namespace kmx;
using namespace kmx::test;
using kmx::updserver::PortKind;
using kmx::updserver::UpdServer;

namespace
{

const std::string kImei = "350000000000011";

// A configuration-like payload holding the bytes that matter on this wire: "#", zero, 0xFF.
QByteArray payload(int size, char seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 7 + seed) % 256);
    b[1] = '#';
    return b;
}

QByteArray header(const std::string& key, qsizetype size)
{
    return QByteArray::fromStdString("file#" + key + "#" + std::to_string(size) + "#");
}

class UpdServerTest : public ::testing::Test
{
protected:
    UpdServerTest()
    {
        ensureApp();
        server = std::make_unique<UpdServer>(home.path(), [this] { return now; });
        updserver::Settings s;
        s.updatePort = freePort();
        s.configPort = freePort();
        EXPECT_TRUE(server->start(s)) << server->error();
    }
    std::string log() const { return readLog(home.file("Log")); }
    bool logHas(const std::string& t) const { return log().find(t) != std::string::npos; }
    std::string stored(const std::string& imei) const
    {
        return readFile(home.file("configs/" + imei + ".fcg"));
    }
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
    qint64 now = 0;
    std::unique_ptr<UpdServer> server;
};

TEST_F(UpdServerTest, ConfigurationRoundTripsByteForByte)
{
    const QByteArray data = payload(2048, 3);
    upload(kImei, data);
    EXPECT_EQ(stored(kImei), data.toStdString());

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

TEST_F(UpdServerTest, UnknownImeiIsNotexists)
{
    EXPECT_EQ(exchange(configPort(), "download#350000000000099#"), "notexists#");
}

TEST_F(UpdServerTest, CutOrFailedUploadLeavesTheStoredConfiguration)
{
    const QByteArray first = payload(3000, 1);
    upload(kImei, first);
    {
        Client c(configPort());
        c.send(header(kImei, 2048) + payload(1000, 9));
        c.close(); // goes away in the middle
    }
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
    EXPECT_EQ(QDir(QString::fromStdString(home.file("configs")))
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                  .size(),
              0);
    EXPECT_EQ(readFile(home.file("UpdServer.ini")), "[Config]\r\n");
    EXPECT_TRUE(logHas("отказ: unknown request"));
    EXPECT_TRUE(logHas("(не простое имя)"));
    EXPECT_FALSE(logHas("\n[00:00:00.000] - forged")) << "a name cannot forge a log line";
    EXPECT_TRUE(logHas("файл \"x??[00:00:00.000] - forged\""));
}

TEST_F(UpdServerTest, OffersTheNewestFirmwareOfTheFamilyAndTheNewestSignedRelease)
{
    const std::string fw = home.file("firmware/");
    writeFile(fw + "KMX_fw9_0001.0001.bin", firmwareFile(0x0A));
    writeFile(fw + "KMX_fw10_0001.0001.bin", firmwareFile(0x1A)); // same family, 10 > 9
    writeFile(fw + "KMX_fw11_0001.0001.bin", firmwareFile(0x0B)); // another family
    writeFile(fw + "KMX_fw12_0001.0001.bin", "not a firmware file");
    writeFile(fw + "readme.txt", firmwareFile(0x0A));
    EXPECT_EQ(exchange(updatePort(), "Get_FW,type=10"), "KMX_fw10_0001.0001.bin");
    EXPECT_EQ(exchange(updatePort(), "Get_FW,type=27"), "KMX_fw11_0001.0001.bin");
    EXPECT_EQ(exchange(updatePort(), "Get_FW,type=5"), "") << "nothing for an unknown family";

    const std::string rel = home.file("releases/");
    for (const char* n :
         {"ConfiguratorKMX_v1.0.0.9.run", "ConfiguratorKMX_v1.0.0.10.run", "Other_v9.0.0.0.run"}) {
        writeFile(rel + n, "release");
        writeFile(rel + n + ".sig", "signature");
    }
    writeFile(rel + "ConfiguratorKMX_v1.0.0.11.run", "unsigned");
    EXPECT_EQ(exchange(updatePort(), "Get_CONFUPD:KMX232(485)#"), "ConfiguratorKMX_v1.0.0.10.run");
}

TEST_F(UpdServerTest, FileDownloadIsWholeAndEndsWithTheClientsMarker)
{
    const std::string image = firmwareFile(0x0A, 700 * 1024); // several pieces
    writeFile(home.file("firmware/KMX_fw3_0007.0013.bin"), image);
    Client c(updatePort());
    c.send("GetFile=KMX_fw3_0007.0013.bin#");
    const std::string head = "file#KMX_fw3_0007.0013.bin#" + std::to_string(image.size()) + "#";
    ASSERT_TRUE(c.waitFor(qsizetype(head.size() + image.size())));
    EXPECT_TRUE(c.received().toStdString() == head + image);
    c.send("EndTransfer");
    EXPECT_TRUE(c.waitClosed());
    EXPECT_TRUE(logHas("файл KMX_fw3_0007.0013.bin передан"));
}

TEST_F(UpdServerTest, HalfRequestsAndGarbageLeaveOthersServedUntilIdle)
{
    writeFile(home.file("firmware/KMX_fw3_0007.0013.bin"), firmwareFile(0x0A));
    Client half(updatePort());
    half.send("Get_FW,ty");
    Client halfUpload(configPort());
    halfUpload.send(header(kImei, 100) + "abc");
    Client garbage(configPort());
    garbage.send("\x01\x02\x03");
    EXPECT_EQ(exchange(updatePort(), "Get_FW,type=10"), "KMX_fw3_0007.0013.bin");
    EXPECT_TRUE(garbage.waitClosed());

    now += 29'000;
    server->checkIdleConnections();
    EXPECT_FALSE(half.closed());
    now += 1'000;
    server->checkIdleConnections();
    EXPECT_TRUE(half.waitClosed());
    EXPECT_TRUE(halfUpload.waitClosed());
    EXPECT_TRUE(logHas("нет обмена 30 с"));
    EXPECT_FALSE(std::filesystem::exists(home.file("configs/" + kImei + ".fcg")));
}

TEST_F(UpdServerTest, ThirtyTwoConnectionsPerPortAreServedAndMoreRefused)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < UpdServer::kMaxConnectionsPerPort; ++i)
        clients.push_back(std::make_unique<Client>(configPort()));
    ASSERT_TRUE(waitUntil([&] { return server->connectionCount(PortKind::Config) == 32; }));
    Client extra(configPort());
    EXPECT_TRUE(extra.waitClosed());
    EXPECT_TRUE(logHas("отказ: уже 32 соединения на порту конфигураций"));
    // The other port is not affected, and a freed place is taken again.
    EXPECT_EQ(exchange(updatePort(), "Get_FW,type=10"), "");
    clients.pop_back();
    ASSERT_TRUE(waitUntil([&] { return server->connectionCount(PortKind::Config) == 31; }));
    EXPECT_EQ(exchange(configPort(), "download#1#"), "notexists#");
}

} // namespace
