// Offers, download names and the download state, without sockets.
#include <gtest/gtest.h>

#include <QByteArray>

#include "configurator/net/download_receiver.h"
#include "configurator/net/server_endpoint.h"
#include "configurator/net/update_offers.h"

using namespace kmx::net;
using E = DownloadReceiver::Event;

namespace
{

TEST(Offers, FirmwareIsNewerOnlyAboveTheModemsBuild)
{
    // The modem's build 3.7.12 is compared with the number after "fw" and the two four-digit
    // fields of each file name.
    const kmx::updates::FirmwareBuild modem{3, 7, 12};
    struct Case {
        const char* answer;
        bool newer;
    };
    // 0013 > 0012 is newer and equal is not. 0006.0099 is older despite its larger last field. fw4
    // beats any fw3 name and fw2 loses to all. Text that is not a firmware name, and the empty
    // answer, never count as newer.
    for (const Case& c :
         {Case{"KMX_fw3_0007.0013.bin", true}, Case{"KMX_fw3_0007.0012.bin", false},
          Case{"KMX_fw3_0006.0099.bin", false}, Case{"KMX_fw4_0000.0000.bin", true},
          Case{"KMX_fw2_0099.0099.bin", false}, Case{"file not exists", false}, Case{"", false}})
        EXPECT_EQ(CompareBuildFW(c.answer, modem), c.newer) << c.answer;
}

TEST(Offers, ConfiguratorVersionsCompareAsNumbersAndNeedKmx)
{
    // Versions compare as numbers field by field: 10 > 9 in the last field although "10" < "9" as
    // text. The .run and .exe endings both count.
    EXPECT_TRUE(CompareConfiguratorVersion("ConfiguratorKMX_v1.0.0.10.run", "1.0.0.9"));
    EXPECT_TRUE(CompareConfiguratorVersion("ConfiguratorKMX_v1.0.0.10.exe", "1.0.0.9"));
    EXPECT_FALSE(CompareConfiguratorVersion("ConfiguratorKMX_v1.0.0.9.run", "1.0.0.9"));
    EXPECT_FALSE(CompareConfiguratorVersion("ConfiguratorKMX_v1.0.0.9.run", "1.0.0.10"));
    // Without a "_v<version>" part there is nothing to compare, so the result is false.
    EXPECT_FALSE(CompareConfiguratorVersion("ConfiguratorKMX.run", "1.0.0.9"));
    EXPECT_TRUE(offersConfigurator("ConfiguratorKMX_v2.0.0.0.run", "1.0.0.0"));
    // offersConfigurator also needs the "ConfiguratorKMX" prefix, and isReleaseName rejects
    // signature files and firmware names.
    EXPECT_FALSE(offersConfigurator("Configurator_v2.0.0.0.run", "1.0.0.0"));
    EXPECT_TRUE(isReleaseName("ConfiguratorKMX_v2.0.0.0.run"));
    EXPECT_FALSE(isReleaseName("ConfiguratorKMX_v2.0.0.0.run.sig"));
    EXPECT_FALSE(isReleaseName("KMX_fw3_0007.0013.bin"));
}

TEST(Offers, DownloadNamesArePlainNamesBehindTheLastBackslash)
{
    EXPECT_EQ(downloadFileName("KMX_fw3_0007.0013.bin"), "KMX_fw3_0007.0013.bin");
    // Only the part after the last backslash is kept, so a Windows path from the server becomes a
    // plain file name.
    EXPECT_EQ(downloadFileName("C:\\fw\\KMX_fw3_0007.0013.bin"), "KMX_fw3_0007.0013.bin");
    // Refused: empty, "." and "..", a name ending in a backslash or in "..", any forward slash, a
    // drive prefix, and an absolute path.
    for (const char* bad : {"", ".", "..", "fw\\..", "fw\\", "../x", "a/b", "C:x", "/etc/x"})
        EXPECT_FALSE(downloadFileName(bad)) << bad;
}

TEST(DownloadState, HeaderAndDataInOneReadKeepTheData)
{
    DownloadReceiver r(DownloadReceiver::Kind::File);
    // The header "file#name#10#" and the first 4 data bytes come in one read: 4 of 10 gives
    // percent 40. The last read's "EXTRA" is past the announced size and is dropped.
    EXPECT_EQ(r.feed("file#C:\\up\\KMX_fw3_0007.0013.bin#10#0123"), E::Started);
    EXPECT_EQ(r.name(), "KMX_fw3_0007.0013.bin");
    EXPECT_EQ(r.percent(), 40);
    EXPECT_EQ(r.feed("45"), E::Progress);
    EXPECT_EQ(r.feed("6789EXTRA"), E::Complete);
    EXPECT_EQ(r.data(), "0123456789") << "never beyond the announced size";

    DownloadReceiver whole(DownloadReceiver::Kind::Configuration);
    // The 23-byte header plus 4 data bytes make 27; the data holds NUL and '#', so it is taken by
    // count, not by looking for a separator.
    EXPECT_EQ(whole.feed(std::string_view("file#350000000000011#4#CV\0#", 27)), E::Complete);
    EXPECT_EQ(whole.data(), std::string("CV\0#", 4));
}

TEST(DownloadState, HeaderCutOverReadsIsCompleted)
{
    DownloadReceiver r(DownloadReceiver::Kind::Configuration);
    // Nothing is reported until the '#' after the size arrives; the third read completes the
    // header and brings "ab", 2 of 3 bytes.
    EXPECT_EQ(r.feed("fi"), E::Nothing);
    EXPECT_EQ(r.feed("le#3500#"), E::Nothing);
    EXPECT_EQ(r.feed("3#ab"), E::Started);
    EXPECT_EQ(r.feed("c"), E::Complete);
    EXPECT_EQ(r.data(), "abc");
}

TEST(DownloadState, AnswersThatEndADownload)
{
    struct Case {
        DownloadReceiver::Kind kind;
        std::string read;
        E event;
    };
    const auto C = DownloadReceiver::Kind::Configuration;
    const auto F = DownloadReceiver::Kind::File;
    // A partial "notexists" or "file not" waits for more. The largest file size accepted here is
    // 16777216, and one byte more is refused. Configurations stop at 66049, and bad names, error#,
    // HTTP text and a negative size are all refused.
    const Case cases[] = {
        {C, "notexists#", E::NotExists},
        {C, "notexists", E::Nothing}, // its "#" may follow
        {F, "file not exists", E::NotExists},
        {F, "file not", E::Nothing},
        {C, "file#1#66049#", E::Refused},
        {F, "file#KMX.bin#16777217#", E::Refused},
        {F, "file#KMX.bin#16777216#", E::Started},
        {F, "file#../../.bashrc#5#", E::Refused},
        {F, "file#x/y#5#", E::Refused},
        {F, "file#C:\\..#5#", E::Refused},
        {F, "file##5#", E::Refused},
        {C, "error#IMEI is not 1 to 15 digits#", E::Refused},
        {C, "HTTP/1.1 400 Bad Request", E::Refused},
        {F, "file#KMX.bin#-1#", E::Refused},
    };
    for (const Case& c : cases) {
        DownloadReceiver r(c.kind);
        EXPECT_EQ(r.feed(c.read), c.event) << c.read;
        // Every refusal must give a reason through problem().
        if (c.event == E::Refused)
            EXPECT_FALSE(r.problem().empty());
    }
}

TEST(DownloadState, AFinishedDownloadTakesNothingMoreUntilReset)
{
    DownloadReceiver r(DownloadReceiver::Kind::File);
    // A complete download ignores later reads, even a new valid header, and keeps its name, size
    // and data until reset() lets it take another.
    ASSERT_EQ(r.feed("file#KMX.bin#6#abcdef"), E::Complete);
    // A server that keeps talking after the end: a new, smaller header changes nothing.
    EXPECT_EQ(r.feed("file#x.bin#2#zz"), E::Nothing);
    EXPECT_EQ(r.data(), "abcdef");
    EXPECT_EQ(r.name(), "KMX.bin");
    EXPECT_EQ(r.expected(), 6u);
    r.reset();
    EXPECT_EQ(r.feed("file#x.bin#2#zz"), E::Complete);
    EXPECT_EQ(r.data(), "zz");
}

TEST(DownloadState, FuzzFoundHeaderAfterCompleteStaysInBounds)
{
    // The input the fuzz target stopped on, cut into reads at every 0x00 as it cuts them.
    const QByteArray input = QByteArray::fromBase64(
        "YwAAAAAAALhvIwAAAAAAALgAbj8AZmlsZQAAAGZpbGUjJAAjMjMjMiMybmZpbG9lAAAcAABlIwAkAP///2cAIzJu"
        "ZiVpbG9lMgAAZmz////////////////////////X5humAGZs/9dlIyQAIzIzIzIjMm90/////2UjAPH/AgAAAAAA"
        "/wAAAAAAYyMAAGZpbGUjZgAAAAAAAAAAAAAAAAAAAAAAAAAAAABpJAAjMjIjMm5maWxvAAAAAABmaWxlIyQAIzIy"
        "bm8jMiMyZQBmaWxlIwAkIzIjMm5m");
    // The case is a fixed 219 bytes, split at each NUL with the NUL kept in the piece, exactly as
    // the fuzz target splits; received must never pass expected after any read.
    ASSERT_EQ(input.size(), 219);
    for (auto kind : {DownloadReceiver::Kind::Configuration, DownloadReceiver::Kind::File}) {
        DownloadReceiver r(kind);
        std::string_view in(input.constData(), std::size_t(input.size()));
        while (!in.empty()) {
            const std::size_t cut = std::min(in.find('\0'), in.size());
            r.feed(in.substr(0, std::min(cut + 1, in.size())));
            in.remove_prefix(std::min(cut + 1, in.size()));
            ASSERT_LE(r.received(), r.expected());
        }
    }
}

TEST(Places, ServerAddressFromTheSettingsFile)
{
    // A settings file that does not exist gives the defaults: the built-in host and the
    // configuration port 10890.
    EXPECT_EQ(ServerAddress::read("/nonexistent/config.ini").host, ServerAddress::kDefaultHost);
    EXPECT_EQ(ServerAddress::read("/nonexistent/config.ini").configPort, 10890);
    ::setenv("KMX_ONLINE", "0", 1);
    EXPECT_FALSE(connectedToInternet());
    ::setenv("KMX_ONLINE", "1", 1);
    EXPECT_TRUE(connectedToInternet());
    ::unsetenv("KMX_ONLINE");
}

} // namespace
