// The firmware update of the link session against the fakes: both transfer sequences, the
// bootloader's identification, the resume question, errors and the time-out.
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/tests/tempdir.h"
#include "configurator/devicelink/device_texts.h"
#include "configurator/shell/lang/text_format.h"
#include "fakes.h"
#include "firmware_samples.h"

using namespace kmx;
using namespace kmx::firmware_samples;

namespace
{

// Builds a request as the fakes parse it back: the command byte first, then the payload.
Bytes req(std::uint8_t command, Bytes payload = {})
{
    payload.insert(payload.begin(), command);
    return payload;
}

// Little-endian encoding, matching the offsets and sizes the link writes.
Bytes le32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// A block request as it must be: offset, count, and the file's bytes from `filePosition`.
Bytes blockRequest(std::uint8_t command, const std::string& file, std::uint32_t offset,
                   std::size_t filePosition, std::uint16_t count)
{
    Bytes p = le32(offset);
    p.push_back(static_cast<std::uint8_t>(count));
    p.push_back(static_cast<std::uint8_t>(count >> 8));
    // Copies count file bytes starting at filePosition. The caller must keep filePosition + count
    // within the file.
    p.insert(p.end(), file.begin() + static_cast<long>(filePosition),
             file.begin() + static_cast<long>(filePosition + count));
    return req(command, p);
}

// One call of the end hook. Tests count these to check that each update ends exactly once and with
// which outcome.
struct Ended {
    FirmwareEnd how;
    std::string message;
};

class FirmwareUpdateTest : public ::testing::Test, protected test::SessionRig
{
protected:
    // The session runs in Russian, so the page and bootloader texts compared below are the Russian
    // ones.
    FirmwareUpdateTest() : SessionRig("russian")
    {
        // Records every end of an update so that a second or missing end shows up in the ended
        // count.
        firmware().setEndHook([this](FirmwareEnd how, const std::string& text) {
            ended.push_back({how, text});
        });
    }

    FirmwareUpdate& firmware() { return session.firmware(); }

    std::string writeFirmware(const FirmwareSample& sample, const std::string& name = "fw.bin")
    {
        // Each call overwrites both the file and fileBytes, which blockRequest uses as the
        // expected block contents.
        fileBytes = firmwareBytes(sample);
        const std::string path = dir.file(name);
        test::writeFile(path, fileBytes);
        return path;
    }

    // The modem restarted into its bootloader and answers the search.
    void bootloaderAnswers(std::uint8_t version = 0x21, std::uint8_t hardware = 0x1A)
    {
        // The tick sends the 0x00 identification. The answer's first byte is 0 for the bootloader;
        // one test answers 1 for the application instead. The fifth byte is the hardware type.
        session.onSearchTick();
        answer(0x00, Bytes{0, version, 0, 0, hardware});
    }

    // A remote modem served through `remoteSent`, its answers fed straight to the link.
    void goRemote()
    {
        // Remote traffic bypasses the serial transport. Each write is captured and reported as
        // fully written.
        session.link().setRemote(true, "192.0.2.7:40000", [this](ByteView b) {
            remoteSent.emplace_back(b.begin(), b.end());
            return static_cast<int>(b.size());
        });
    }
    std::vector<Bytes> takeRemote()
    {
        // Reuses the fake transport's parser to split the captured remote bytes into requests, and
        // empties the capture so each call sees only new traffic.
        test::FakeTransport parse;
        parse.written = std::move(remoteSent);
        remoteSent.clear();
        return parse.takeRequests();
    }
    void remoteAnswer(std::uint8_t command, const Bytes& payload)
    {
        // A framed answer is handed straight to the link's block analysis, as if it had come from
        // the remote modem.
        session.link().analyseBlock(frame::buildAnswer(command, payload));
    }

    test::TempDir dir;
    std::string fileBytes;
    std::vector<Ended> ended;
    std::vector<Bytes> remoteSent;
};

TEST_F(FirmwareUpdateTest, OpeningFillsThePageAndRefusalsKeepProgrammingOff)
{
    // Modem of type 0x1A: a 0x0A file is of its family, 0x0B is not.
    ASSERT_TRUE(firmware().openFile(writeFirmware({.hardware = 0x0A})));
    // A validated file switches on programming.
    EXPECT_TRUE(view.programFlash);
    EXPECT_EQ(view.firmwareName, dir.file("fw.bin"));
    ASSERT_EQ(view.firmwareLabels.size(), 5u);
    EXPECT_EQ(view.firmwareLabels[0].text, "Версия прошивки: 7");
    // The page shows the whole file size, 2500 + 512 = 3012.
    EXPECT_EQ(view.firmwareLabels[2].text, "Размер прошивки: 3012 byte(s)");

    const struct {
        FirmwareSample sample;
        std::string message; // empty: the truncation text, which names the file
    } refused[] = {
        {{.hardware = 0x0B}, M(12)},
        {{.magic = "QDFX"}, M(13)},
        {{.missing = 1}, ""},
    };
    for (const auto& r : refused) {
        const std::string path = writeFirmware(r.sample, "bad.bin");
        EXPECT_FALSE(firmware().openFile(path));
        EXPECT_FALSE(view.programFlash);
        EXPECT_FALSE(firmware().fileValidated()); // the good file opened before is closed too
        if (r.message.empty())
            EXPECT_NE(view.message().find(path), std::string::npos) << view.message();
        else
            EXPECT_EQ(view.message(), r.message);
        firmware().start(); // does nothing without a validated file
        EXPECT_TRUE(transport.takeRequests().empty());
        EXPECT_FALSE(firmware().flashing());
    }
    // The refusal carries the system's ENOENT text.
    EXPECT_FALSE(firmware().openFile(dir.file("missing.bin")));
    EXPECT_NE(view.message().find("No such file"), std::string::npos) << view.message();
}

TEST_F(FirmwareUpdateTest, BootloaderVersionSetsTheOverrideAndShowsTheFirmwarePage)
{
    const struct {
        std::uint8_t version, hardware;
        bool override;
        const char* text;
    } rows[] = {
        {0x21, 0x00, true, "Версия загрузчика: v2.1"},
        {0x13, 0xFA, true, "Версия загрузчика: v1.3"},
        {0x21, 0x1A, false, "Версия загрузчика: v2.1"},
        {0x31, 0x00, false, "Версия загрузчика: v3.1"},
    };
    for (const auto& r : rows) {
        // Closing the port makes the next search tick identify the modem afresh, so each row
        // starts from a new bootloader answer.
        session.link().ClosePortConnection();
        bootloaderAnswers(r.version, r.hardware);
        EXPECT_EQ(session.state().hardwareOverride, r.override) << int(r.version);
        EXPECT_TRUE(session.state().bootloader);
        EXPECT_FALSE(session.state().searching);
        EXPECT_FALSE(session.state().connected);
        EXPECT_EQ(session.state().deviceType, r.hardware);
        EXPECT_EQ(view.bootVersion, r.text);
        EXPECT_EQ(view.caption(), std::string("/dev/ttyACM0: ") + r.text);
        EXPECT_EQ(view.pages.back(), 2);
    }
    // With the override a file of any family is taken.
    session.link().ClosePortConnection();
    bootloaderAnswers(0x21, 0x00);
    EXPECT_TRUE(firmware().openFile(writeFirmware({.hardware = 0x0B})));
}

// The serial sequence sends each request only after the previous one is answered with status 0:
// 0x10, then 0x12 with the file size (image + 512), then 0x13 with the header, then one 0x14 per
// 1024-byte image block, then 0x15. Progress is truncated: for 2500, 1024 → 40 and 2048 → 81.
TEST_F(FirmwareUpdateTest, SerialSequenceSendsImageBlocksByImageOffsetNeverEmpty)
{
    const struct {
        std::uint32_t imageSize;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> blocks;
        std::vector<int> progress;
    } rows[] = {
        {2500, {{0, 1024}, {1024, 1024}, {2048, 452}}, {40, 81, 100}},
        {2048, {{0, 1024}, {1024, 1024}}, {50, 100}},
    };
    for (const auto& row : rows) {
        // The state is reset between rows so that each row's requests, progress values and ends
        // are checked on their own.
        session.link().ClosePortConnection();
        bootloaderAnswers();
        transport.written.clear();
        view.firmwareProgress.clear();
        ended.clear();
        ASSERT_TRUE(firmware().openFile(writeFirmware({.imageSize = row.imageSize})));
        firmware().start();
        EXPECT_TRUE(firmware().flashing());
        EXPECT_FALSE(view.programFlash);
        EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x10)});
        answer(0x10, {0});
        EXPECT_EQ(transport.takeRequests(),
                  std::vector<Bytes>{req(0x12, le32(row.imageSize + 512))});
        answer(0x12, {0});
        Bytes header = {0x00, 0x02};
        header.insert(header.end(), fileBytes.begin(), fileBytes.begin() + 512);
        EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x13, header)});
        answer(0x13, {0});
        for (const auto& [offset, count] : row.blocks) {
            // The block carries its image offset, but its bytes are taken from 512 + offset in the
            // file.
            EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{blockRequest(
                                                    0x14, fileBytes, offset, 512 + offset, count)})
                << row.imageSize << " at " << offset;
            // While a block awaits its answer, the serial time-out allows 5 ticks.
            EXPECT_EQ(firmware().timeoutLeft(), 5);
            answer(0x14, {0});
        }
        EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x15)}) << row.imageSize;
        EXPECT_EQ(view.firmwareProgress, row.progress);
        // The update has not ended until the modem answers 0x15.
        EXPECT_TRUE(ended.empty());
        answer(0x15, {0});
        // M9, then the normal restart; the update is over and its file closed.
        EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x04, {0})});
        EXPECT_EQ(view.message(), M(9));
        EXPECT_FALSE(firmware().flashing());
        EXPECT_FALSE(firmware().fileValidated());
        EXPECT_EQ(firmware().timeoutLeft(), 0);
        EXPECT_TRUE(session.state().searching);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].how, FirmwareEnd::Flashed);
    }
}

// Starting in application mode sends 0x04 with 1 and closes the port. The update stays active
// across the search, and the bootloader's identification answer alone triggers 0x10, without
// another start().
TEST_F(FirmwareUpdateTest, ApplicationModeRestartsIntoTheBootloaderAndTheUpdateGoesOnByItself)
{
    ASSERT_TRUE(session.state().connected);
    ASSERT_TRUE(firmware().openFile(writeFirmware({})));
    firmware().start();
    EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x04, {1})});
    EXPECT_FALSE(transport.isOpen());
    EXPECT_TRUE(session.state().searching);
    EXPECT_TRUE(firmware().flashing());
    session.onSearchTick(); // the search finds the port again and asks who answers
    EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x00)});
    answer(0x00, Bytes{0, 0x21, 0, 0, 0x1A});
    EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x10)});
    EXPECT_EQ(view.pages.back(), 2);
    firmware().pageShown(); // the page shown meanwhile keeps the running update's texts
    EXPECT_EQ(view.firmwareName, dir.file("fw.bin"));
    answer(0x10, {0});
    EXPECT_EQ(transport.takeRequests()[0][0], 0x12);
}

// A second bootloader identification during a transfer restarts the sequence from 0x10. The first
// block sent afterwards is again image offset 0 from file position 512.
TEST_F(FirmwareUpdateTest, ABootloaderThatRestartsMidTransferGetsTheImageFromItsStart)
{
    bootloaderAnswers();
    ASSERT_TRUE(firmware().openFile(writeFirmware({})));
    firmware().start();
    for (std::uint8_t step : {0x10, 0x12, 0x13, 0x14})
        answer(step, {0});
    // The first block's answer has arrived and the second block has been sent, so flashOffset
    // reads 2048.
    EXPECT_EQ(firmware().flashOffset(), 2048u);
    // The modem restarts: its bootloader answers the search again and the update starts over.
    session.link().ClosePortConnection();
    transport.written.clear();
    bootloaderAnswers();
    for (std::uint8_t step : {0x10, 0x12, 0x13})
        answer(step, {0});
    const auto sent = transport.takeRequests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), blockRequest(0x14, fileBytes, 0, 512, 1024));
}

// The bootloader comes up slowly and answers the search 1.5 s after the request, or answers
// one request twice: one command sequence runs, never two interleaved.
TEST_F(FirmwareUpdateTest, ALateOrRepeatedBootloaderAnswerNeverStartsTheSequenceTwice)
{
    for (const bool twice : {false, true}) {
        ended.clear();
        ASSERT_TRUE(firmware().openFile(writeFirmware({.imageSize = 1500})));
        // Forcing the connected state makes start() take the restart-into-bootloader path in each
        // round.
        session.state().connected = true;
        firmware().start();
        EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x04, {1})});
        session.onSearchTick();
        EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x00)});
        session.onSearchTick(); // one second on: still waiting, no second request
        EXPECT_TRUE(transport.takeRequests().empty()) << twice;
        // The wait keeps the same port open rather than moving on in the search.
        EXPECT_EQ(transport.openPort, "/dev/ttyACM0");
        const Bytes identification = frame::buildAnswer(0x00, Bytes{0, 0x21, 0, 0, 0x1A});
        receive(identification); // 1.5 s after the request
        EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x10)});
        if (twice)
            receive(identification);
        answer(0x10, {0});
        if (twice)
            receive(identification); // also in the middle of the transfer
        answer(0x12, {0});
        answer(0x13, {0});
        // A tick within the time-out changes nothing in the sequence.
        session.onSearchTick();
        answer(0x14, {0});
        if (twice)
            receive(identification);
        answer(0x14, {0});
        const auto sent = transport.takeRequests();
        ASSERT_EQ(sent.size(), 5u) << twice;
        const std::uint8_t expected[] = {0x12, 0x13, 0x14, 0x14, 0x15};
        for (std::size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(sent[i][0], expected[i]) << twice << " request " << i;
        // 1500 = 1024 + 476, so the second block is the 476-byte tail at image offset 1024.
        EXPECT_EQ(sent[3], blockRequest(0x14, fileBytes, 1024, 512 + 1024, 476));
        answer(0x15, {0});
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].how, FirmwareEnd::Flashed);
        EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x04, {0})});
        // The port is reopened so the second round starts like the first.
        transport.open("/dev/ttyACM0", nullptr);
    }
}

TEST_F(FirmwareUpdateTest, AnUnansweredIdentificationIsRepeatedAfterTwoTicks)
{
    session.link().ClosePortConnection();
    transport.written.clear();
    // An unanswered 0x00 is sent on one tick and repeated two ticks later, never on the tick in
    // between.
    for (int round = 0; round < 2; ++round) {
        session.onSearchTick();
        EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x00)}) << round;
        session.onSearchTick();
        EXPECT_TRUE(transport.takeRequests().empty()) << round;
    }
    // A port that is not the modem's gets one tick, as every port of the search.
    ports.add("/dev/ttyS0");
    session.onSearchTick();
    EXPECT_EQ(transport.openPort, "/dev/ttyS0");
    session.onSearchTick();
    EXPECT_EQ(transport.openPort, "/dev/ttyACM0");
}

TEST_F(FirmwareUpdateTest, ApplicationModeIdentificationEndsAWaitingUpdate)
{
    ASSERT_TRUE(firmware().openFile(writeFirmware({})));
    firmware().start();
    session.onSearchTick();
    // A first byte of 1 means the application answered, so the waiting update ends with
    // ApplicationMode and its file is closed.
    answer(0x00, Bytes{1, 0x21, 0, 0, 0x1A}); // the application came back instead
    EXPECT_FALSE(firmware().flashing());
    EXPECT_FALSE(firmware().fileValidated());
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].how, FirmwareEnd::ApplicationMode);
    transport.takeRequests();
    // With no update active, a bootloader answer no longer starts a sequence.
    bootloaderAnswers(); // a bootloader answering later starts nothing
    EXPECT_TRUE(transport.takeRequests().empty());
    EXPECT_TRUE(ended.size() == 1u);
}

// Up to 0x13 nothing has been written, so an error status ends the update at once and restarts the
// modem with 0x04 and 0. From the first block onward, an error only stops sending, and the
// time-out ends the update.
TEST_F(FirmwareUpdateTest, ErrorBeforeTheFirstBlockEndsAtOnceLaterOnesByTheTimeOut)
{
    for (std::uint8_t failing : {0x10, 0x12, 0x13}) {
        session.link().ClosePortConnection();
        bootloaderAnswers();
        ended.clear();
        ASSERT_TRUE(firmware().openFile(writeFirmware({})));
        firmware().start();
        for (std::uint8_t step : {0x10, 0x12, 0x13}) {
            if (step == failing)
                break;
            answer(step, {0});
        }
        transport.written.clear();
        answer(failing, {9});
        // The serial error text is the failing command in two uppercase hex digits, then the
        // status text, for example "0x12 " followed by the text for status 9.
        const std::string text =
            formatText("0x%.2X ", {static_cast<long long>(failing)}) + StatusToText(lang, 9);
        EXPECT_EQ(view.message(), text);
        // Nothing was written: the modem is sent back to its application.
        EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x04, {0})});
        EXPECT_FALSE(session.state().bootloader);
        EXPECT_TRUE(session.state().searching);
        EXPECT_FALSE(firmware().flashing());
        EXPECT_FALSE(firmware().fileValidated());
        EXPECT_EQ(firmware().timeoutLeft(), 0);
        ASSERT_EQ(ended.size(), 1u) << int(failing);
        EXPECT_EQ(ended[0].how, FirmwareEnd::Failed);
        EXPECT_EQ(ended[0].message, text);
    }

    // After the first block an error stops the sequence; the time-out ends the update.
    session.link().ClosePortConnection();
    bootloaderAnswers();
    ended.clear();
    ASSERT_TRUE(firmware().openFile(writeFirmware({})));
    firmware().start();
    for (std::uint8_t step : {0x10, 0x12, 0x13})
        answer(step, {0});
    transport.written.clear();
    // After a block, an error shows its text but sends no restart and leaves the update running.
    answer(0x14, {2});
    EXPECT_EQ(view.message(), "0x14 " + StatusToText(lang, 2));
    EXPECT_TRUE(transport.takeRequests().empty());
    EXPECT_TRUE(firmware().flashing());
    // The five ticks of the serial time-out end it with M10 and TimedOut.
    for (int i = 0; i < 5; ++i)
        session.onSearchTick();
    EXPECT_EQ(view.message(), M(10));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].how, FirmwareEnd::TimedOut);
}

TEST_F(FirmwareUpdateTest, NoAnswerAfterABlockGivesM10AfterFiveTicks)
{
    bootloaderAnswers();
    ASSERT_TRUE(firmware().openFile(writeFirmware({})));
    firmware().start();
    for (std::uint8_t step : {0x10, 0x12, 0x13})
        answer(step, {0});
    // Ticks 1 to 4 leave the update running; the 5th, matching the 5 shown in timeoutLeft, ends
    // it.
    for (int tick = 1; tick <= 4; ++tick) {
        session.onSearchTick();
        EXPECT_TRUE(firmware().flashing()) << tick;
    }
    EXPECT_TRUE(ended.empty());
    session.onSearchTick();
    EXPECT_EQ(view.message(), M(10));
    EXPECT_FALSE(firmware().flashing());
    EXPECT_FALSE(session.operationFlag());
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].how, FirmwareEnd::TimedOut);
    transport.written.clear();
    // Once the time-out has ended the update, a late 0x14 answer sends nothing, and further ticks
    // add no second end.
    answer(0x14, {0}); // a late answer sends nothing
    EXPECT_TRUE(transport.takeRequests().empty());
    session.onSearchTick();
    EXPECT_EQ(ended.size(), 1u);
}

TEST_F(FirmwareUpdateTest, FileCutShortDuringTheTransferEndsItWithoutAnEmptyBlock)
{
    bootloaderAnswers();
    const std::string path = writeFirmware({});
    ASSERT_TRUE(firmware().openFile(path));
    // Truncating to 2012 leaves 1500 image bytes. The first block (file 512 to 1536) still reads,
    // but the second needs file bytes up to 2560.
    ASSERT_EQ(::truncate(path.c_str(), 512 + 1500), 0); // shrinks after it was checked
    firmware().start();
    for (std::uint8_t step : {0x10, 0x12, 0x13})
        answer(step, {0});
    transport.written.clear();
    // The answer to the first block makes the second block fail to read. The update then ends as
    // Failed with the read error as its message, and nothing is sent.
    answer(0x14, {0});
    EXPECT_TRUE(transport.takeRequests().empty());
    EXPECT_FALSE(firmware().flashing());
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].how, FirmwareEnd::Failed);
    EXPECT_NE(ended[0].message.find("ends at byte 2012"), std::string::npos) << ended[0].message;
    EXPECT_EQ(view.message(), ended[0].message);
    answer(0x14, {0});
    EXPECT_TRUE(transport.takeRequests().empty());
}

TEST_F(FirmwareUpdateTest, AFileRefusedMidTransferClosesTheOneBeingSentAndEndsWithM54)
{
    bootloaderAnswers();
    ASSERT_TRUE(firmware().openFile(writeFirmware({})));
    firmware().start();
    for (std::uint8_t step : {0x10, 0x12, 0x13})
        answer(step, {0});
    // Refusing the new file also closes the file being sent, so the next block answer finds no
    // file and ends with M54 and NoFile.
    EXPECT_FALSE(firmware().openFile(writeFirmware({.magic = "QDFX"}, "other.bin")));
    transport.written.clear();
    answer(0x14, {0});
    EXPECT_TRUE(transport.takeRequests().empty());
    EXPECT_EQ(view.message(), M(54));
    EXPECT_FALSE(firmware().flashing());
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].how, FirmwareEnd::NoFile);
}

// A remote transfer uses 0xD1 blocks of 512 bytes across the whole file, each with its offset
// equal to its file position: five full blocks and 452 bytes at 2560. Each block gets a time-out
// of 20 ticks. At the end the modem has received the file but not flashed it, hence Delivered and
// M55.
TEST_F(FirmwareUpdateTest, RemoteTransferSendsTheWholeFileIn512ByteBlocks)
{
    goRemote();
    ASSERT_TRUE(firmware().openFile(writeFirmware({})));
    firmware().start();
    EXPECT_TRUE(view.questions.empty()); // no interrupted transfer in the record
    for (std::uint32_t offset = 0; offset < 3012; offset += 512) {
        const std::uint16_t count = offset == 2560 ? 452 : 512;
        EXPECT_EQ(takeRemote(),
                  std::vector<Bytes>{blockRequest(0xD1, fileBytes, offset, offset, count)});
        EXPECT_EQ(firmware().timeoutLeft(), 20);
        remoteAnswer(0xD1, {0});
    }
    EXPECT_TRUE(takeRemote().empty());
    EXPECT_TRUE(transport.takeRequests().empty()); // nothing to the serial port
    EXPECT_EQ(view.progress.back(), "end:" + M(9));
    EXPECT_EQ(view.message(), M(55));
    EXPECT_EQ(view.firmwareProgress.back(), 100);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].how, FirmwareEnd::Delivered);
    EXPECT_FALSE(firmware().flashing());
}

TEST_F(FirmwareUpdateTest, RemoteResumeQuestionStartsAtItsOffsetOnYesAtZeroOnNo)
{
    goRemote();
    monitoring::MonitoringRecord record;
    record.flags = monitoring::kResumeFlag;
    record.resumeValue = 7;
    const struct {
        std::uint32_t resumeOffset;
        bool yes;
        bool asked;
        std::uint32_t firstOffset;
    } rows[] = {
        {1536, true, true, 1536},
        {1536, false, true, 0},
        {3012, true, false, 0}, // at or past the end of this file: not offered
    };
    for (const auto& r : rows) {
        record.resumeOffset = r.resumeOffset;
        const auto bytes = monitoring::encodeRecord(record);
        // The 0x22 answer payload is a status byte 0, then the bytes 00 02, then the encoded
        // record carrying the resume flag, value and offset.
        Bytes payload = {0, 0x00, 0x02};
        payload.insert(payload.end(), bytes.begin(), bytes.end());
        remoteAnswer(0x22, payload);
        view.questions.clear();
        view.answerYes = r.yes;
        ASSERT_TRUE(firmware().openFile(writeFirmware({})));
        firmware().start();
        // The question names the record's resume value (7) and offset. Yes starts at that offset;
        // No starts at 0.
        if (r.asked)
            EXPECT_EQ(view.questions, std::vector<std::string>{M(52) + "7" + M(53) +
                                                               std::to_string(r.resumeOffset)});
        else
            EXPECT_TRUE(view.questions.empty());
        const auto sent = takeRemote();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], blockRequest(0xD1, fileBytes, r.firstOffset, r.firstOffset, 512));
        // Each row ends its update so that the next start begins fresh.
        firmware().endUpdate();
    }
}

TEST_F(FirmwareUpdateTest, RemoteErrorStatusIsShownAndTheTimeOutEndsTheUpdate)
{
    goRemote();
    ASSERT_TRUE(firmware().openFile(writeFirmware({})));
    firmware().start();
    takeRemote();
    remoteAnswer(0xD1, {2});
    // Unlike serial errors, the remote error text has no command prefix.
    EXPECT_EQ(view.message(), StatusToText(lang, 2));
    EXPECT_TRUE(takeRemote().empty());
    // The remote time-out is 20 ticks: after 19 the update still runs, and the 20th ends it with
    // M10.
    for (int i = 0; i < 19; ++i)
        session.onSearchTick();
    EXPECT_TRUE(firmware().flashing());
    session.onSearchTick();
    EXPECT_EQ(view.message(), M(10));
    EXPECT_FALSE(firmware().flashing());
}

TEST_F(FirmwareUpdateTest, PageShownEmptiesItUnlessAnUpdateRuns)
{
    ASSERT_TRUE(firmware().openFile(writeFirmware({})));
    // With no update running, showing the page clears it and turns programming off, even though a
    // file was validated.
    firmware().pageShown();
    EXPECT_EQ(view.firmwarePageClears, 1);
    EXPECT_FALSE(view.programFlash);
    // Rebooting into the bootloader sends 0x04 with 1, the same request start() uses in
    // application mode.
    firmware().rebootIntoBootloader();
    EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x04, {1})});
}

} // namespace
