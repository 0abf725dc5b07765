// The firmware file: its checks when opened, the blocks of both transfers, the page texts.
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/tests/tempdir.h"
#include "configurator/devicelink/firmware_file.h"
#include "configurator/devicelink/firmware_plan.h"
#include "configurator/devicelink/firmware_texts.h"
#include "configurator/shell/lang/language_file.h"
#include "firmware_samples.h"

namespace
{

using namespace kmx;
using namespace kmx::firmware_samples;

FirmwareHeader headerOfImage(std::uint32_t imageSize)
{
    FirmwareHeader h;
    h.imageSize = imageSize;
    return h;
}

// The serial plan sends only the image, in 1024-byte blocks. offset counts from the image start,
// and filePosition is offset + 512 because the header comes first in the file. For example, 2500 =
// 1024 + 1024 + 452. An image of size 0 yields no blocks, so the plan never produces an empty
// block.
TEST(FirmwarePlan, SerialBlocksCoverTheImageByImageOffsetAndNeverEndEmpty)
{
    using B = FirmwareBlock;
    const struct {
        std::uint32_t imageSize;
        std::vector<FirmwareBlock> blocks;
    } rows[] = {
        {2500, {B{0, 512, 1024}, B{1024, 1536, 1024}, B{2048, 2560, 452}}},
        {2048, {B{0, 512, 1024}, B{1024, 1536, 1024}}},
        {1, {B{0, 512, 1}}},
        {0, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(serialPlan(headerOfImage(row.imageSize)), row.blocks) << row.imageSize;
    // 2500 + 512 header bytes = 3012 = 0x0BC4, sent little-endian as C4 0B 00 00.
    EXPECT_EQ(firmwareSizePayload(headerOfImage(2500)), (Bytes{0xC4, 0x0B, 0x00, 0x00})); // 3012
}

// The remote plan sends the whole file, header included, in 512-byte blocks, so offset and
// filePosition are equal. 3012 = 5 × 512 + 452, which gives six blocks.
TEST(FirmwarePlan, RemoteBlocksCoverTheWholeFileByFileOffsetAndResume)
{
    const auto h = headerOfImage(2500); // 3012 bytes in all
    const auto blocks = remotePlan(h);
    ASSERT_EQ(blocks.size(), 6u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].offset, i * 512);
        EXPECT_EQ(blocks[i].filePosition, i * 512);
        EXPECT_EQ(blocks[i].length, i < 5 ? 512 : 452);
    }
    // Resuming at 1536 leaves the blocks at 1536, 2048 and 2560. A resume offset equal to the file
    // size leaves no blocks at all.
    const auto resumed = remotePlan(h, 1536);
    ASSERT_EQ(resumed.size(), 3u);
    EXPECT_EQ(resumed.front().offset, 1536u);
    EXPECT_TRUE(remotePlan(h, 3012).empty());
    EXPECT_FALSE(remoteBlockAt(h, 5000)); // a resume offset past the end sends nothing
}

// 1024 / 2500 = 40.96, which is truncated to 40. A total of 0 reports 100 instead of dividing by
// zero.
TEST(FirmwarePlan, ProgressIsCappedAtOneHundred)
{
    EXPECT_EQ(firmwareProgress(1024, 2500), 40);
    EXPECT_EQ(firmwareProgress(2500, 2500), 100);
    EXPECT_EQ(firmwareProgress(9000, 2500), 100);
    EXPECT_EQ(firmwareProgress(0, 0), 100);
}

TEST(FirmwarePayloads, BlockAndHeaderRequestsHaveTheirLayoutAndParseBack)
{
    const Bytes data = {0xAA, 0xBB, 0xCC};
    // The layout is a 4-byte little-endian offset (1024 → 00 04 00 00), then a 2-byte
    // little-endian count (3 → 03 00), then the data. filePosition is not part of the payload.
    const Bytes payload = firmwareBlockPayload(FirmwareBlock{1024, 1536, 3}, data);
    EXPECT_EQ(payload, (Bytes{0x00, 0x04, 0x00, 0x00, 0x03, 0x00, 0xAA, 0xBB, 0xCC}));
    const auto parsed = parseFirmwareBlockPayload(payload);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->offset, 1024u);
    EXPECT_EQ(Bytes(parsed->data.begin(), parsed->data.end()), data);
    // A count that disagrees with the bytes that follow, or a cut header, is no block.
    for (std::size_t cut : {1u, 4u, 7u})
        EXPECT_FALSE(parseFirmwareBlockPayload(ByteView(payload).first(payload.size() - cut)));
    // One trailing byte beyond the announced count is refused just like a missing one.
    Bytes longer = payload;
    longer.push_back(0);
    EXPECT_FALSE(parseFirmwareBlockPayload(longer));

    FirmwareHeader h;
    h.bytes[0] = 'Q';
    h.bytes[511] = 0x5A;
    // The header request is a 2-byte little-endian length of 512 (00 02) followed by all 512
    // header bytes, 514 bytes in all.
    const Bytes header = firmwareHeaderPayload(h);
    ASSERT_EQ(header.size(), 514u);
    EXPECT_EQ(header[0], 0x00);
    EXPECT_EQ(header[1], 0x02);
    EXPECT_EQ(header[2], 'Q');
    EXPECT_EQ(header[513], 0x5A);
}

class FirmwareOpen : public ::testing::Test
{
protected:
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.file(name);
        test::writeFile(path, bytes);
        return path;
    }
    test::TempDir dir;
    // The language file does not exist, so refusals taken from it read "MessageN". The length
    // refusals are built in code and contain the path.
    LanguageFile lang{"/nonexistent/lang_rq37.lng", "english"}; // messages read "MessageN"
};

// The file's size is announced as imageSize + 512 = 3012. A size check refuses a file shorter than
// that, while extra bytes after the image are accepted. A bad magic gives Message13 even when the
// family is also wrong. With only 4 bytes, just the magic, the image size cannot be read, so only
// the 512-byte header is expected. With 3 bytes there is no whole magic, so Message13 is given.
TEST_F(FirmwareOpen, ChecksMagicFamilyAndLength)
{
    const struct {
        const char* name;
        FirmwareSample sample;
        std::uint8_t deviceType;
        bool hardwareOverride;
        const char* refusal; // null: accepted
    } rows[] = {
        {"same family", {.hardware = 0x0A}, 0x1A, false, nullptr},
        {"other family", {.hardware = 0x0B}, 0x1A, false, "Message12"},
        {"other family, override", {.hardware = 0x0B}, 0x1A, true, nullptr},
        {"no magic", {.magic = "QDFX"}, 0x1A, false, "Message13"},
        {"no magic, other family", {.hardware = 0x0B, .magic = "ZZZZ"}, 0x1A, false, "Message13"},
        {"trailing bytes", {.extra = 100}, 0x0A, false, nullptr},
        {"one byte short",
         {.missing = 1},
         0x0A,
         false,
         "holds 3011 bytes, its header announces 3012"},
        {"header only",
         {.missing = 2500},
         0x0A,
         false,
         "holds 512 bytes, its header announces 3012"},
        {"half a header",
         {.missing = 2800},
         0x0A,
         false,
         "holds 212 bytes, its header announces 3012"},
        {"magic only", {.missing = 3008}, 0x0A, false, "holds 4 bytes, its header announces 512"},
        {"three bytes", {.missing = 3009}, 0x0A, false, "Message13"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = firmwareBytes(row.sample);
        const std::string path = write("fw.bin", bytes);
        const auto file = FirmwareFile::open(path, row.deviceType, row.hardwareOverride, lang);
        if (!row.refusal) {
            ASSERT_TRUE(file.ok()) << file.error();
            EXPECT_EQ(file->header().imageSize, row.sample.imageSize);
            EXPECT_EQ(file->header().hardware, row.sample.hardware);
            EXPECT_EQ(std::memcmp(file->header().bytes.data(), bytes.data(), 512), 0);
        } else {
            ASSERT_FALSE(file.ok());
            EXPECT_NE(file.error().find(row.refusal), std::string::npos) << file.error();
            // Only the built-in length texts are checked for the path; "MessageN" texts from the
            // language file are not expected to contain it.
            if (std::strncmp(row.refusal, "Message", 7) != 0)
                EXPECT_NE(file.error().find(path), std::string::npos) << file.error();
        }
    }
}

TEST_F(FirmwareOpen, AnImageSizeWhoseWholeFileSizeExceeds32BitsIsNotFirmware)
{
    std::string bytes = firmwareBytes({.imageSize = 0});
    // 0xFFFFFE00 + 512 = 0x100000000, which is 0 in 32 bits. Without a wrap check, this file of
    // exactly 512 bytes would match its announced size.
    putLe32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 8, 0xFFFFFE00); // + 512 wraps
    const auto file = FirmwareFile::open(write("big.bin", bytes), 0x0A, false, lang);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error(), "Message13");
}

TEST_F(FirmwareOpen, AFileThatCannotBeOpenedGivesTheSystemsReason)
{
    // The path goes into the text as it stands, conversions in its name included.
    const auto missing = FirmwareFile::open(dir.file("%s%d.bin"), 0x0A, false, lang);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Cannot open the firmware file " + dir.file("%s%d.bin") + ": " +
                                   std::strerror(ENOENT));

    // A directory opens but cannot be read as a file, so the refusal carries the EISDIR text.
    const auto folder = FirmwareFile::open(dir.path(), 0x0A, false, lang);
    ASSERT_FALSE(folder.ok());
    EXPECT_NE(folder.error().find(std::strerror(EISDIR)), std::string::npos) << folder.error();

    if (::geteuid() != 0) { // root reads everything
        const std::string locked = write("locked.bin", firmwareBytes({}));
        ::chmod(locked.c_str(), 0);
        const auto denied = FirmwareFile::open(locked, 0x0A, false, lang);
        ASSERT_FALSE(denied.ok());
        EXPECT_NE(denied.error().find(std::strerror(EACCES)), std::string::npos);
    }
}

TEST_F(FirmwareOpen, RussianRefusalTextsComeFromTheLanguageFile)
{
    const LanguageFile russian{"/nonexistent/lang_rq37.lng", "russian"};
    // The file is 10 bytes short, so the built-in length refusal is expected in Russian, even
    // though the language file's path does not exist.
    const auto file = FirmwareFile::open(write("short.bin", firmwareBytes({.missing = 10})), 0x0A,
                                         false, russian);
    ASSERT_FALSE(file.ok());
    EXPECT_NE(file.error().find("обрезан"), std::string::npos) << file.error();
    EXPECT_EQ(file.error().find("cut short"), std::string::npos) << file.error();
}

TEST_F(FirmwareOpen, BlocksReadTheirBytesAndAFileCutAfterOpeningNeverGivesAShortBlock)
{
    const std::string bytes = firmwareBytes({.imageSize = 2500});
    const std::string path = write("fw.bin", bytes);
    auto file = FirmwareFile::open(path, 0x0A, false, lang);
    ASSERT_TRUE(file.ok()) << file.error();
    // Each serial block read by filePosition must match the file bytes at that position, including
    // the 452-byte tail at 2560.
    for (const FirmwareBlock& b : serialPlan(file->header())) {
        const auto data = file->read(b.filePosition, b.length);
        ASSERT_TRUE(data.ok()) << data.error();
        EXPECT_EQ(std::string(data->begin(), data->end()), bytes.substr(b.filePosition, b.length));
    }
    FirmwareFile moved = std::move(file.value()); // the open file travels with the object
    // The file now ends at 2000. The block at 1536 would need bytes up to 2560, so the read must
    // fail and must not return the 464 bytes that remain.
    ASSERT_EQ(::truncate(path.c_str(), 2000), 0);
    const auto cut = moved.read(1536, 1024);
    ASSERT_FALSE(cut.ok());
    EXPECT_NE(cut.error().find("ends at byte 2000"), std::string::npos) << cut.error();
}

// The size label adds the 512 header bytes: 2500 → 3012. The checksum is printed in uppercase hex.
// The build parts are zero-padded to 4, 4 and 2 digits but grow for wider values, as 65535 and 255
// show.
TEST(FirmwareTexts, PageLabelsAndBootloaderVersion)
{
    FirmwareHeader h;
    h.hardware = 0x1A;
    h.version = 21;
    h.imageSize = 2500;
    h.checksum = 0x1A2B;
    h.build1 = 15;
    h.build2 = 42;
    h.build3 = 7;
    const std::vector<monitoring::ControlText> expected = {
        {"FWVer", "Версия прошивки: 21"},
        {"FWHARDVER", "Версия железа: 3G KMX-232/485"},
        {"FWSize", "Размер прошивки: 3012 byte(s)"},
        {"FWCRC", "Контрольная сумма: 0x1A2B"},
        {"FWbuild", "Номер сборки: 0015.0042.07"},
    };
    EXPECT_EQ(firmwarePageTexts(h), expected);
    h.checksum = 0xDEADBEEF;
    h.build1 = 65535;
    h.build3 = 255;
    EXPECT_EQ(firmwarePageTexts(h)[3].text, "Контрольная сумма: 0xDEADBEEF");
    EXPECT_EQ(firmwarePageTexts(h)[4].text, "Номер сборки: 65535.0042.255");

    // The high nibble of 0x21 gives the major number and the low nibble the minor, giving v2.1.
    EXPECT_EQ(bootloaderVersionText(0x21), "Версия загрузчика: v2.1");
    const struct {
        std::uint8_t version, hardware;
        bool override;
    } rows[] = {{0x21, 0x00, true}, {0x13, 0xFA, true}, {0x21, 0x0A, false}, {0x31, 0x00, false}};
    for (const auto& r : rows)
        EXPECT_EQ(bootloaderSetsHardwareOverride(r.version, r.hardware), r.override)
            << int(r.version) << " " << int(r.hardware);
}

} // namespace
