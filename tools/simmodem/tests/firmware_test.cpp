// The simulated modem's firmware commands: the bootloader's sequence with its checks, the
// remote blocks with an interrupted transfer resumed, the firmware reported after a restart.
#include <gtest/gtest.h>

#include "configurator/devicelink/firmware_file.h"
#include "configurator/devicelink/firmware_plan.h"
#include "configurator/devicelink/frame_codec.h"
#include "firmware_bytes.h"
#include "tools/simmodem/sim_modem.h"

using namespace kmx;
using namespace kmx::sim;

namespace
{

// Statuses the refusal cases expect; an accepted step answers 0, and a file that cannot be kept
// answers 6, as a later test shows.
constexpr std::uint8_t kFailedStatus = 2;
constexpr std::uint8_t kWrongLengthStatus = 3;
constexpr std::uint8_t kWrongSizeStatus = 10;

// A modem whose kept firmware files the test sees.
struct FlashBench {
    // Built from the fresh state in the mode given to the constructor: 0 is the bootloader, where
    // identify's first byte is 0, and 1 the application.
    SimModem modem;
    // Every file the modem hands to keepFirmware, in order; it stays empty whenever a transfer is
    // refused before its end step.
    std::vector<Bytes> kept;
    // What keepFirmware answers; a non-empty text makes the end step fail with status 6.
    std::string keepError;

    // The lambda runs at once inside the initializer, so its reference to the mode parameter is
    // used while that parameter still exists.
    explicit FlashBench(std::uint8_t mode = 0, Faults faults = {})
        : modem(
              [&] {
                  ModemState s = ModemState::fresh();
                  s.mode = mode;
                  return s;
              }(),
              std::move(faults))
    {
        // The callback holds this, so a bench has to stay where it was built; a copy's modem would
        // go on reporting to the original bench.
        modem.state().keepFirmware = [this](ByteView file) {
            kept.emplace_back(file.begin(), file.end());
            return keepError;
        };
    }

    // The answer's command and payload.
    std::pair<std::uint8_t, Bytes> exchange(std::uint8_t command, ByteView payload = {})
    {
        // handleBlock returns the writes the modem makes for one request; anything other than
        // exactly one write becomes {0, {}}, which status() turns into -1 for every firmware
        // command.
        const auto writes = modem.handleBlock(frame::buildRequest(command, payload));
        if (writes.size() != 1)
            return {0, {}};
        const auto f = frame::parseAt(writes[0], 4);
        if (!f)
            return {0, {}};
        return {f->command, Bytes(f->payload.begin(), f->payload.end())};
    }
    // The status of the answer to a firmware command.
    int status(std::uint8_t command, ByteView payload = {})
    {
        const auto [code, p] = exchange(command, payload);
        // An answer under another command, such as 0xFF for a command that does not belong to the
        // mode, also reads as -1; since a status is a single byte, -1 never stands for a real
        // status.
        return code == command && p.size() == 1 ? p[0] : -1;
    }

    // The four-byte value the size step takes, e.g. 3012 for the sample file.
    Bytes u32(std::uint32_t v) { return ByteBuilder().u32(v).take(); }
    // The header step's payload: a 16-bit count of 512, then the file's first 512 bytes, which are
    // the header; the image follows at file offset 512.
    Bytes header(const Bytes& file)
    {
        return ByteBuilder().u16(512).bytes(ByteView(file).first(512)).take();
    }
    // For the bootloader's blocks the offset is an image offset, for remote blocks a file offset;
    // the other two fields stay 0.
    Bytes block(std::uint32_t offset, ByteView data)
    {
        return firmwareBlockPayload(FirmwareBlock{offset, 0, 0}, data);
    }

    // 0x10, 0x12, 0x13: the statuses, stopping at the first refusal.
    int begin(const Bytes& file)
    {
        // Each step runs only when the one before answered 0, so the result is the first non-zero
        // status, or the header step's.
        if (int s = status(0x10); s != 0)
            return s;
        if (int s = status(0x12, u32(static_cast<std::uint32_t>(file.size()))); s != 0)
            return s;
        return status(0x13, header(file));
    }
    // The image in 1024-byte blocks at image offsets, then 0x15.
    int flash(const Bytes& file)
    {
        if (int s = begin(file); s != 0)
            return s;
        // The 3012-byte sample leaves a 2500-byte image: blocks of 1024, 1024 and 452 bytes at
        // offsets 0, 1024 and 2048.
        const ByteView image = ByteView(file).subspan(512);
        for (std::size_t o = 0; o < image.size(); o += 1024) {
            const auto n = std::min<std::size_t>(1024, image.size() - o);
            if (int s = status(0x14, block(static_cast<std::uint32_t>(o), image.subspan(o, n)));
                s != 0)
                return s;
        }
        // The end step, where the modem hands the whole file to keepFirmware.
        return status(0x15);
    }
    monitoring::MonitoringRecord record()
    {
        // The monitoring record is asked for with a payload of 0; the EXPECT fails the test when
        // the answer is missing or does not decode.
        const auto [code, p] = exchange(0x22, Bytes{0});
        monitoring::RecordBuffer buf{};
        EXPECT_TRUE(code == 0x22 && monitoring::takeMonitoringAnswer(buf, p));
        return monitoring::decodeRecord(buf);
    }
};

} // namespace

TEST(SimModemFirmware, BootloaderTakesAFileKeepsItAndReportsItAfterANormalRestart)
{
    FlashBench b(1);
    const Bytes file = firmwareSample();
    // Starts in the application and restarts into the bootloader with 0x04 carrying 1.
    EXPECT_EQ(b.status(0x04, Bytes{1}), 0);
    EXPECT_EQ(b.modem.state().mode, 0);
    EXPECT_EQ(b.exchange(0x00).second, (Bytes{0, 0x21, 0, 0, 0x1A}));

    EXPECT_EQ(b.flash(file), 0);
    ASSERT_EQ(b.kept.size(), 1u);
    EXPECT_EQ(b.kept[0], file);

    // 0x04 carrying 0 restarts into the application, which now reports the flashed sample's
    // version 7, build 15.42.7.
    EXPECT_EQ(b.status(0x04, Bytes{0}), 0);
    EXPECT_EQ(b.modem.state().mode, 1);
    EXPECT_EQ(b.record().version, (std::array<std::uint16_t, 4>{7, 15, 42, 7}));
}

TEST(SimModemFirmware, BootloaderRefusesWhatDoesNotFitTheSequence)
{
    const Bytes good = firmwareSample();
    Bytes wrongMagic = good;
    // Spoiling byte 3 leaves the header without its magic.
    wrongMagic[3] = 'X';
    const ByteView image = ByteView(good).subspan(512);

    struct Case {
        const char* name;
        std::function<int(FlashBench&)> steps; // the status of the step that matters
        int expected;
    };
    // Each case runs on a fresh bench in the bootloader and returns the status of its last step;
    // the steps before it only bring the modem to that point.
    const Case cases[] = {
        {"size before start", [&](FlashBench& b) { return b.status(0x12, b.u32(3012)); },
         kFailedStatus},
        {"size of a header alone",
         [&](FlashBench& b) {
             b.status(0x10);
             // A size of 512 is the header alone and leaves an empty image.
             return b.status(0x12, b.u32(512));
         },
         kWrongSizeStatus},
        {"size beyond the flash",
         [&](FlashBench& b) {
             b.status(0x10);
             // 512 of the announced size is the header, so kFlashSize + 513 announces an image one
             // byte larger than the flash.
             return b.status(0x12, b.u32(kFlashSize + 513));
         },
         kWrongSizeStatus},
        {"header without the magic", [&](FlashBench& b) { return b.begin(wrongMagic); },
         kFailedStatus},
        {"header whose image size differs from the announced size",
         [&](FlashBench& b) {
             b.status(0x10);
             // 3013 is one more than the sample's size, so the header's own image size no longer
             // matches.
             b.status(0x12, b.u32(3013));
             return b.status(0x13, b.header(good));
         },
         kWrongSizeStatus},
        {"header of the wrong length",
         [&](FlashBench& b) {
             b.status(0x10);
             b.status(0x12, b.u32(3012));
             // The count still says 512, but only 498 bytes follow it.
             return b.status(0x13, ByteView(b.header(good)).first(500));
         },
         kWrongLengthStatus},
        {"block before the header",
         [&](FlashBench& b) {
             b.status(0x10);
             b.status(0x12, b.u32(3012));
             // The header step was skipped, so no block is expected yet.
             return b.status(0x14, b.block(0, image.first(1024)));
         },
         kFailedStatus},
        {"second block at the wrong offset",
         [&](FlashBench& b) {
             b.begin(good);
             b.status(0x14, b.block(0, image.first(1024)));
             // After a block of 1024 the next one must start at 1024.
             return b.status(0x14, b.block(2048, image.subspan(2048, 452)));
         },
         kFailedStatus},
        {"first block repeated",
         [&](FlashBench& b) {
             b.begin(good);
             b.status(0x14, b.block(0, image.first(1024)));
             return b.status(0x14, b.block(0, image.first(1024)));
         },
         kFailedStatus},
        {"block running past the image",
         [&](FlashBench& b) {
             b.begin(good);
             b.status(0x14, b.block(0, image.first(1024)));
             b.status(0x14, b.block(1024, image.subspan(1024, 1024)));
             // After 2048 of the 2500 image bytes, 1000 more would end at 3048.
             return b.status(0x14, b.block(2048, ByteView(Bytes(1000))));
         },
         kWrongSizeStatus},
        {"block whose count does not match its bytes",
         [&](FlashBench& b) {
             b.begin(good);
             Bytes p = b.block(0, image.first(100));
             // Dropping the last byte leaves a count of 100 over 99 bytes.
             p.pop_back();
             return b.status(0x14, p);
         },
         kWrongLengthStatus},
        {"end before the whole image",
         [&](FlashBench& b) {
             b.begin(good);
             b.status(0x14, b.block(0, image.first(1024)));
             // Only 1024 of the 2500 image bytes have arrived.
             return b.status(0x15);
         },
         kWrongSizeStatus},
        {"firmware of another family",
         [&](FlashBench& b) { return b.begin(firmwareSample({.hardware = 0x0B})); }, kFailedStatus},
    };
    for (const auto& c : cases) {
        FlashBench b;
        EXPECT_EQ(c.steps(b), c.expected) << c.name;
        // No refused sequence may reach keepFirmware.
        EXPECT_TRUE(b.kept.empty()) << c.name;
    }
}

TEST(SimModemFirmware, CommandsBelongToTheirMode)
{
    FlashBench boot(0);
    // A command of the other mode gets the same answer as an unknown command: 0xFF with payload 1.
    EXPECT_EQ(boot.exchange(0x22, Bytes{0}), (std::pair<std::uint8_t, Bytes>{0xFF, Bytes{1}}));
    EXPECT_EQ(boot.exchange(0xD1, boot.block(0, Bytes(10))),
              (std::pair<std::uint8_t, Bytes>{0xFF, Bytes{1}}));
    FlashBench app(1);
    EXPECT_EQ(app.exchange(0x10), (std::pair<std::uint8_t, Bytes>{0xFF, Bytes{1}}));
    EXPECT_EQ(app.exchange(0x15), (std::pair<std::uint8_t, Bytes>{0xFF, Bytes{1}}));
}

TEST(SimModemFirmware, BootloaderWithHardwareZeroTakesAnyFamilyAndReportsIt)
{
    FlashBench b;
    b.modem.state().bootHardware = 0;
    // With bootHardware 0, identify's last byte is 0, and a file built for hardware 0x0B is then
    // taken.
    EXPECT_EQ(b.exchange(0x00).second, (Bytes{0, 0x21, 0, 0, 0}));
    const Bytes other = firmwareSample({.hardware = 0x0B});
    EXPECT_EQ(b.flash(other), 0);
    EXPECT_EQ(b.kept, std::vector<Bytes>{other});
}

TEST(SimModemFirmware, AnErasedApplicationKeepsTheModemInTheBootloader)
{
    FlashBench b;
    const Bytes file = firmwareSample();
    // The transfer got past the header step but never ended, so the restart that follows leaves
    // the modem in mode 0; only after a completed flash does it reach mode 1.
    EXPECT_EQ(b.begin(file), 0);
    EXPECT_EQ(b.status(0x04, Bytes{0}), 0);
    EXPECT_EQ(b.modem.state().mode, 0);
    EXPECT_EQ(b.flash(file), 0);
    EXPECT_EQ(b.status(0x04, Bytes{0}), 0);
    EXPECT_EQ(b.modem.state().mode, 1);
}

TEST(SimModemFirmware, AFileThatCannotBeKeptIsAFlashWriteError)
{
    FlashBench b;
    b.keepError = "disk full";
    EXPECT_EQ(b.flash(firmwareSample()), 6);
}

TEST(SimModemFirmware, FaultSwitchAnswersAFirmwareCommandWithItsStatus)
{
    // firmwareErrors maps a command to the status it is answered with instead of being carried
    // out.
    FlashBench b(0, Faults{.firmwareErrors = {{0x12, 9}}});
    EXPECT_EQ(b.status(0x10), 0);
    EXPECT_EQ(b.status(0x12, b.u32(3012)), 9);
    // The faulted step changes nothing: the modem stays in the bootloader and the application is
    // not erased.
    EXPECT_EQ(b.modem.state().mode, 0);
    EXPECT_FALSE(b.modem.state().applicationErased);
}

TEST(SimModemFirmware, RemoteTransferIsInterruptedResumedAndInstalledByARestart)
{
    FlashBench b(1);
    const Bytes file = firmwareSample();
    const FirmwareHeader header = decodeFirmwareHeader(file);
    auto send = [&](const FirmwareBlock& blk) {
        // Remote blocks carry file offsets; send gives each plan entry its bytes of the file.
        return b.status(0xD1,
                        b.block(blk.offset, ByteView(file).subspan(blk.filePosition, blk.length)));
    };
    const auto plan = remotePlan(header);
    // The 3012-byte sample in remote blocks of at most 512 bytes makes 6 blocks, since 6 × 512 =
    // 3072.
    ASSERT_EQ(plan.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(send(plan[i]), 0);

    auto r = b.record();
    EXPECT_EQ(r.flags & monitoring::kResumeFlag, monitoring::kResumeFlag);
    // Three 512-byte blocks received make the resume offset 1536.
    EXPECT_EQ(r.resumeOffset, 1536u);
    EXPECT_EQ(r.resumeValue, 7);

    // Out of order is refused and changes nothing.
    EXPECT_EQ(send(plan[4]), kFailedStatus);
    EXPECT_EQ(b.record().resumeOffset, 1536u);

    // remotePlan with 1536 plans the blocks from that offset on, which completes the file.
    for (const auto& blk : remotePlan(header, 1536))
        EXPECT_EQ(send(blk), 0);
    ASSERT_EQ(b.kept, std::vector<Bytes>{file});
    // A completed transfer clears the resume flag.
    EXPECT_EQ(b.record().flags & monitoring::kResumeFlag, 0);
    EXPECT_NE(b.record().version[0], 7) << "installed by the restart only";
    // The restart into the application installs the kept file.
    EXPECT_EQ(b.status(0x04, Bytes{0}), 0);
    EXPECT_EQ(b.modem.state().mode, 1);
    EXPECT_EQ(b.record().version, (std::array<std::uint16_t, 4>{7, 15, 42, 7}));
}

TEST(SimModemFirmware, RemoteTransferStartsOverAtZeroAndRefusesAForeignFile)
{
    FlashBench b(1);
    const Bytes file = firmwareSample();
    // A second block at offset 0 starts the transfer over instead of being refused, so 512 bytes
    // count as received, not 1024.
    EXPECT_EQ(b.status(0xD1, b.block(0, ByteView(file).first(512))), 0);
    EXPECT_EQ(b.status(0xD1, b.block(0, ByteView(file).first(512))), 0);
    EXPECT_EQ(b.modem.state().remoteIntake.received(), 512u);

    Bytes foreign = file;
    foreign[0] = 'X';
    // A first block whose byte 0 differs is refused and discards what had been received.
    EXPECT_EQ(b.status(0xD1, b.block(0, ByteView(foreign).first(512))), kFailedStatus);
    EXPECT_EQ(b.modem.state().remoteIntake.received(), 0u);
    // A remote block holds at most 512 bytes.
    EXPECT_EQ(b.status(0xD1, b.block(0, Bytes(513))), kWrongLengthStatus);
    // With nothing received, a block at 512 continues nothing and is refused.
    EXPECT_EQ(b.status(0xD1, b.block(512, ByteView(file).subspan(512, 512))), kFailedStatus);
}
