// The device commands, the poll and the watch of the link session, against the fakes.
#include <gtest/gtest.h>

#include "common/tests/tempdir.h"
#include "configurator/config/backupstore.h"
#include "configurator/config/configfile.h"
#include "configurator/devicelink/device_texts.h"
#include "fakes.h"

using namespace kmx;

namespace
{

Bytes req(std::uint8_t command, Bytes payload)
{
    payload.insert(payload.begin(), command);
    return payload;
}

// A read answer: status 0, block, count, then the bytes.
Bytes blockAnswer(std::uint8_t block, std::uint16_t count, const Bytes& bytes)
{
    Bytes p = {0, block, static_cast<std::uint8_t>(count & 0xFF),
               static_cast<std::uint8_t>(count >> 8)};
    p.insert(p.end(), bytes.begin(), bytes.end());
    return p;
}

Bytes filled(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i);
    return b;
}

// A record whose IMEI (offset 2) is `imei`.
Bytes recordWithImei(const std::string& imei)
{
    Bytes p = {0, 0x00, 0x02};
    Bytes record(512, 0);
    std::copy(imei.begin(), imei.end(), record.begin() + 2);
    p.insert(p.end(), record.begin(), record.end());
    return p;
}

class LinkSessionTest : public ::testing::Test, protected test::SessionRig
{
protected:
    LinkSessionTest() : SessionRig("english") {}
};

TEST_F(LinkSessionTest, ReadTakesBothBlocksIntoTheEditorAndEndsWithM6)
{
    session.startRead();
    EXPECT_EQ(session.lastUserOperation(), ReadOperation);
    EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x20, {0})});
    EXPECT_EQ(session.watch().limit(), 15);
    EXPECT_EQ(view.message(), M(2));

    const Bytes mainBytes = filled(512, 1), modbusBytes = filled(512, 7);
    answer(0x20, blockAnswer(0, 512, mainBytes));
    EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x20, {1})});
    EXPECT_TRUE(session.watch().running()); // block 0 does not end nor restart the watch
    answer(0x20, blockAnswer(1, 512, modbusBytes));

    EXPECT_EQ(editor.applied, (std::vector<int>{0, 1}));
    EXPECT_TRUE(std::equal(mainBytes.begin(), mainBytes.end(), editor.image_.main.begin()));
    EXPECT_TRUE(std::equal(modbusBytes.begin(), modbusBytes.end(), editor.image_.modbus.begin()));
    EXPECT_EQ(view.progress.back(), "end:" + M(6));
    EXPECT_FALSE(session.watch().running());
    EXPECT_TRUE(session.state().configExchanged);
    EXPECT_EQ(view.pages.back(), 0);
}

TEST_F(LinkSessionTest, ReadCountsAreBoundedBy512AndByTheFrame)
{
    editor.image_.main.fill(0xEE);
    session.startRead();
    // 600 announced and carried: M5, the first 512 taken.
    const Bytes big = filled(600, 3);
    answer(0x20, blockAnswer(0, 600, big));
    EXPECT_NE(std::find(view.messages.begin(), view.messages.end(), M(5)), view.messages.end());
    EXPECT_TRUE(std::equal(big.begin(), big.begin() + 512, editor.image_.main.begin()));

    // 512 announced, 100 carried: 100 taken, the rest of the block kept.
    editor.image_.main.fill(0xEE);
    answer(0x20, blockAnswer(0, 512, filled(100, 9)));
    EXPECT_EQ(editor.image_.main[99], 9 + 99);
    EXPECT_EQ(editor.image_.main[100], 0xEE);
    EXPECT_EQ(editor.image_.main[511], 0xEE);
}

TEST_F(LinkSessionTest, WriteSendsTheModbusBlockAfterTheMainBlockAndEndsWithM7)
{
    editor.image_.main = {};
    editor.image_.main[0] = 0xAD;
    editor.image_.modbus[0] = 0x5A;
    session.startWrite();
    EXPECT_EQ(editor.builds, 1);
    auto r = transport.takeRequests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].size(), 1u + 515u);
    EXPECT_EQ(Bytes(r[0].begin(), r[0].begin() + 5), (Bytes{0x21, 0x00, 0x00, 0x02, 0xAD}));
    EXPECT_EQ(view.message(), M(3));

    answer(0x21, {0, 0});
    r = transport.takeRequests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(Bytes(r[0].begin(), r[0].begin() + 5), (Bytes{0x21, 0x01, 0x00, 0x02, 0x5A}));
    answer(0x21, {0, 1});
    EXPECT_EQ(view.progress.back(), "end:" + M(7));
    EXPECT_TRUE(session.state().configExchanged);

    // A value that does not convert: nothing is sent.
    editor.buildSucceeds = false;
    session.startWrite();
    EXPECT_TRUE(transport.takeRequests().empty());
}

TEST_F(LinkSessionTest, TheBackupIsReadIntoItsOwnBufferAndSavedBeforeTheWriteStarts)
{
    test::TempDir dir;
    const config::BackupStore store(dir.file("Backups"));
    session.setBackupStore(&store);
    session.setClock([] { return 1520258829u; });
    answer(0x22, recordWithImei("861234"));
    editor.image_.main.fill(0x11);
    editor.image_.modbus.fill(0x22);

    session.startWrite();
    EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x20, {0})});
    // A Modbus block still on its way from an earlier read is not the backup's.
    answer(0x20, blockAnswer(1, 512, filled(512, 9)));
    EXPECT_TRUE(transport.takeRequests().empty());
    answer(0x20, blockAnswer(0, 512, filled(512, 1)));
    EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x20, {1})});
    answer(0x20, blockAnswer(1, 512, filled(512, 7)));
    // Saved; then the editor's blocks go out, untouched by the read.
    const std::vector<std::string> saved = store.list("861234");
    ASSERT_EQ(saved.size(), 1u);
    const Bytes main = filled(512, 1), modbus = filled(512, 7);
    config::Block m{}, b{};
    std::copy(main.begin(), main.end(), m.begin());
    std::copy(modbus.begin(), modbus.end(), b.begin());
    const Bytes file = config::encodeConfigFile(m, b);
    EXPECT_EQ(test::readFile(saved[0]), std::string(file.begin(), file.end()));
    EXPECT_TRUE(editor.applied.empty());
    auto r = transport.takeRequests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(Bytes(r[0].begin(), r[0].begin() + 5), (Bytes{0x21, 0x00, 0x00, 0x02, 0x11}));
    answer(0x21, {0, 0});
    answer(0x21, {0, 1});
    transport.takeRequests();
    EXPECT_EQ(view.progress.back(),
              "end:" + M(7) + "\nBackup of the previous configuration: " + saved[0]);
    EXPECT_EQ(session.lastBackup(), saved[0]);

    // Written since: read again. A backup that cannot be saved stops the write.
    test::writeFile(dir.file("blocked"), "a file where the folder belongs");
    const config::BackupStore blocked(dir.file("blocked"));
    session.setBackupStore(&blocked);
    session.startWrite();
    EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x20, {0})});
    answer(0x20, blockAnswer(0, 512, filled(512, 1)));
    transport.takeRequests();
    answer(0x20, blockAnswer(1, 512, filled(512, 7)));
    EXPECT_TRUE(transport.takeRequests().empty());
    EXPECT_NE(view.progress.back().find("No backup of the modem's configuration was made"),
              std::string::npos)
        << view.progress.back();
    EXPECT_FALSE(session.watch().running());
    // Read on this connection and not written since: saved without reading again.
    session.setBackupStore(&store);
    session.startWrite();
    r = transport.takeRequests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0], 0x21);
    ASSERT_EQ(store.list("861234").size(), 2u);
    EXPECT_EQ(test::readFile(store.list("861234")[1]), test::readFile(saved[0]));
}

TEST_F(LinkSessionTest, StatusesOfReadAndWrite)
{
    struct Case {
        bool write;
        std::uint8_t status;
        bool ends; // the watch ends with `text`; else `text` is shown and it goes on
        std::string text;
    };
    const Case cases[] = {
        {false, 5, true, M(6)},
        {true, 5, true, M(7)}, // ends the watch as a read does
        {false, 9, false, StatusToText(lang, 9)},
        {true, 200, false, "Error: 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status));
        c.write ? session.startWrite() : session.startRead();
        answer(c.write ? 0x21 : 0x20, {c.status, 0});
        EXPECT_EQ(session.watch().running(), !c.ends);
        EXPECT_EQ(c.ends ? view.progress.back() : view.message(),
                  c.ends ? "end:" + c.text : c.text);
        session.progressEnd("0");
    }
}

TEST_F(LinkSessionTest, StoredPasswordIsSentAndTheOperationRepeated)
{
    std::string askedFor;
    session.setPasswordLookup([&](const std::string& imei) {
        askedFor = imei;
        return imei == "351234567890123" ? 65536u + 1234u : 0u;
    });
    answer(0x22, recordWithImei("351234567890123"));
    session.startRead();
    transport.takeRequests();
    answer(0x20, {4});
    EXPECT_EQ(askedFor, "351234567890123");
    EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x25, {0xD2, 0x04})});
    EXPECT_EQ(view.passwordPages, 0);

    answer(0x25, {0});
    EXPECT_NE(std::find(view.messages.begin(), view.messages.end(), M(23)), view.messages.end());
    EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x20, {0})}); // read again
    EXPECT_EQ(session.lastUserOperation(), ReadOperation);
}

// A modem that takes its password and still asks for it gets one repeat of the operation,
// then the operation ends with "Password required" instead of going round for ever.
TEST_F(LinkSessionTest, AnOperationIsRepeatedOnceAfterAnAcceptedPassword)
{
    std::vector<std::pair<bool, std::string>> ends;
    session.setOperationEndHook(
        [&](bool ok, const std::string& text) { ends.emplace_back(ok, text); });
    session.setPasswordLookup([](const std::string&) { return 1234u; });
    const struct {
        void (LinkSession::*start)();
        std::uint8_t command;
        Bytes refusal;
    } rows[] = {{&LinkSession::startRead, 0x20, {4}}, {&LinkSession::startWrite, 0x21, {4, 0}}};
    for (const auto& row : rows) {
        ends.clear();
        (session.*row.start)();
        ASSERT_EQ(transport.takeRequests().at(0).at(0), row.command);
        answer(row.command, row.refusal);
        EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x25, {0xD2, 0x04})});
        answer(0x25, {0});
        ASSERT_EQ(transport.takeRequests().at(0).at(0), row.command); // the one repeat
        answer(row.command, row.refusal); // asked again: no second password, no third try
        EXPECT_TRUE(transport.takeRequests().empty());
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_FALSE(ends[0].first);
        EXPECT_EQ(ends[0].second, StatusToText(lang, 4));
        EXPECT_FALSE(session.watch().running());
        EXPECT_EQ(view.progress.back(), "end:" + StatusToText(lang, 4));
    }
}

TEST_F(LinkSessionTest, WithoutAStoredPasswordThePasswordPageOpens)
{
    // 65536 has no low 16 bits: no password stored.
    session.setPasswordLookup([](const std::string&) { return 65536u; });
    session.startWrite();
    transport.takeRequests();
    answer(0x21, {4, 0});
    EXPECT_TRUE(transport.takeRequests().empty());
    EXPECT_EQ(view.passwordPages, 1);
    EXPECT_EQ(view.progress.back(), "end:0");
    EXPECT_FALSE(session.watch().running());

    // The page's OK sends the low 16 bits of the typed number; a refusal repeats nothing.
    session.sendPassword(70000);
    EXPECT_EQ(transport.takeRequests(), std::vector<Bytes>{req(0x25, {0x70, 0x11})});
    answer(0x25, {2});
    EXPECT_EQ(view.message(), M(22));
    EXPECT_TRUE(transport.takeRequests().empty());
}

TEST_F(LinkSessionTest, NoAnswerEndsTheOperationWithM4)
{
    struct Case {
        bool remote;
        int limit;
    };
    for (const Case c : {Case{false, 15}, Case{true, 50}}) {
        SCOPED_TRACE(c.limit);
        if (c.remote)
            session.link().setRemote(true, "10.0.0.5:4001",
                                     [](ByteView d) { return static_cast<int>(d.size()); });
        session.startRead();
        EXPECT_EQ(session.operationFlag(), c.remote);
        progressTicks(c.limit - 1);
        EXPECT_TRUE(session.watch().running());
        progressTicks(1);
        EXPECT_FALSE(session.watch().running());
        EXPECT_FALSE(session.progressTimerActive());
        EXPECT_FALSE(session.operationFlag());
        EXPECT_EQ(view.progress.back(), "end:" + M(4));
    }
}

TEST_F(LinkSessionTest, PollEveryFiftyTicksKeptAcrossConnectionsPausedRemotelyDuringAnOperation)
{
    const std::vector<Bytes> poll = {req(0x29, {1}), req(0x22, {0})};
    session.pollOnce(); // the countdown starts at 0: the first poll goes out at once
    EXPECT_EQ(transport.takeRequests(), poll);
    for (int i = 0; i < 49; ++i)
        session.pollOnce();
    EXPECT_TRUE(transport.takeRequests().empty());
    for (int i = 0; i < 20; ++i)
        session.pollOnce();
    EXPECT_EQ(transport.takeRequests(), poll); // on the 50th tick

    // The connection ends with 31 ticks left; the next one resumes the countdown.
    session.link().ClosePortConnection();
    session.pollOnce(); // not connected: nothing counts
    session.link().OpenPort("/dev/ttyACM0");
    answer(0x00, {1, 0x21, 0, 0, 0x1A});
    EXPECT_EQ(session.pollCountdown(), 31);

    // Remotely the poll waits while an operation runs, then polls every 244 ticks.
    std::vector<Bytes> remote;
    session.link().setRemote(true, "10.0.0.5:4001", [&](ByteView d) {
        remote.emplace_back(d.begin(), d.end());
        return static_cast<int>(d.size());
    });
    session.startRead();
    for (int i = 0; i < 100; ++i)
        session.pollOnce();
    EXPECT_EQ(remote.size(), 1u); // the read request alone
    session.progressEnd("0");
    session.pollOnce();
    EXPECT_EQ(remote.size(), 3u);
    EXPECT_EQ(session.pollCountdown(), 244);
}

TEST_F(LinkSessionTest, TransparentChannelRateIsLimited)
{
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {300, 9600}, {250000, 115200}, {19200, 19200}, {-5, 9600}};
    for (const auto& [typed, sent] : cases) {
        EXPECT_EQ(session.openTransparentChannel(2, typed), sent);
        const auto b = static_cast<std::uint32_t>(sent);
        EXPECT_EQ(transport.takeRequests(),
                  std::vector<Bytes>{
                      req(0x34, {2, static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b >> 8),
                                 static_cast<std::uint8_t>(b >> 16), 0})});
    }
    answer(0x34, {0});
    EXPECT_EQ(view.message(), M(32));
    answer(0x34, {3});
    EXPECT_EQ(view.message(), M(27));
}

TEST_F(LinkSessionTest, EventLogAndSelfTestAnswers)
{
    session.setClock([] { return 86400u * 3 + 9 * 3600 + 5 * 60 + 7; });
    answer(0x29, {0});
    EXPECT_TRUE(view.logLines.empty());
    answer(0x29, {2, 0, 5});
    EXPECT_EQ(view.logLines, std::vector<std::string>{" 9:05:07 - " + lang.diagnosticText(5)});
    answer(0x29, {9, 1}); // a count beyond the frame: only the codes it holds
    EXPECT_EQ(view.logLines.size(), 2u);

    answer(0xC0, {0});
    EXPECT_EQ(view.message(), "Начат процесс тестирования");
    answer(0xC0, {1, 0x39, 0x30, 0, 0, '3', '5', '1', 0, '9'});
    EXPECT_EQ(view.message(), "Тестирование завершено. Код ошибки: 12345, IMEI 351");
    answer(0xC0, {1, 7, 0, 0, 0, '8', '6'}); // no zero byte: the IMEI ends with the frame
    EXPECT_EQ(view.message(), "Тестирование завершено. Код ошибки: 7, IMEI 86");
}

TEST_F(LinkSessionTest, MonitoringAnswerRedrawsFromTheKeptRecord)
{
    answer(0x22, recordWithImei("861234"));
    EXPECT_EQ(view.redraws, 1);
    answer(0x22, {0, 2, 0, 0x07, 0x00}); // a short answer keeps the IMEI
    EXPECT_EQ(view.redraws, 2);
    EXPECT_EQ(session.monitoringRecord()[0], 7);
    EXPECT_EQ(monitoring::imeiText(session.monitoringRecord()), "861234");
    answer(0x22, {3});
    EXPECT_EQ(view.redraws, 2);
}

TEST_F(LinkSessionTest, WritesTakenInPartAreCompletedAndAStalledPortTimesOut)
{
    transport.writeLimit = 7;
    session.startWrite();
    auto r = transport.takeRequests();
    ASSERT_EQ(r.size(), 1u); // the parts make the whole frame
    EXPECT_EQ(r[0].size(), 516u);

    transport.writeLimit = 0;
    transport.stalled = true;
    session.progressEnd("0");
    EXPECT_EQ(session.link().SendCommand(0x20, Bytes{0}), 0);
    session.startRead();
    EXPECT_TRUE(transport.written.empty());
    progressTicks(15);
    EXPECT_EQ(view.progress.back(), "end:" + M(4));
    EXPECT_TRUE(session.state().connected); // a stall is no lost port

    transport.stalled = false;
    session.pollOnce();
    EXPECT_EQ(transport.takeRequests().size(), 2u);
}

} // namespace
