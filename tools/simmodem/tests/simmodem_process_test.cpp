// The simmodem program on its pseudo-terminal: a configuration file in, the password flow,
// a write, and the configuration it was given saved on exit.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/crc16.h"
#include "common/tests/tempdir.h"
#include "configurator/config/configfile.h"
#include "configurator/devicelink/firmware_file.h"
#include "configurator/devicelink/firmware_plan.h"
#include "configurator/devicelink/frame_codec.h"
#include "configurator/devicelink/monitoring_record.h"
#include "firmware_bytes.h"
#include "tools/simmodem/modem_state.h"
#include "tools/simmodem/sim_options.h"

using namespace kmx;

namespace
{

// Serves both as the wait of each poll and as the whole span of askUntilAnswered's retries.
constexpr int kWaitMs = 10000; // generous for a slow, shared machine

// Runs simmodem as a child process, reads its standard output through a pipe, and talks to the
// pseudo-terminal it announces there.
class SimModemChild
{
public:
    explicit SimModemChild(std::vector<std::string> args)
    {
        // KMX_BIN_DIR names the folder of the built program; without it the current directory is
        // used.
        const char* bin = std::getenv("KMX_BIN_DIR");
        args.insert(args.begin(), std::string(bin ? bin : ".") + "/simmodem");
        int out[2];
        // If the pipe cannot be made no child starts: pid_ stays -1, openPort fails and stop
        // returns -1.
        if (::pipe(out) != 0)
            return;
        pid_ = ::fork();
        // In the child the pipe's write end becomes standard output and argv points into the
        // child's copy of args; 127 is the exit code when execv returns.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // Only the read end is kept; with the parent's write end closed, the read end reports end
        // of file once the child's output closes.
        stdout_ = out[0];
    }
    ~SimModemChild()
    {
        // The child is stopped before its port and pipe are closed.
        stop();
        if (port_ >= 0)
            ::close(port_);
        if (stdout_ >= 0)
            ::close(stdout_);
    }

    // Reads the announced port and opens it.
    bool openPort()
    {
        // Reads one character at a time up to the first newline, each read waiting at most
        // kWaitMs; a silent, ended or failing child leaves a short text.
        std::string text;
        char c;
        pollfd p{stdout_, POLLIN, 0};
        while (::poll(&p, 1, kWaitMs) > 0 && ::read(stdout_, &c, 1) == 1 && c != '\n')
            text += c;
        // The line must be "port: " and a path; substr(6) skips those six characters.
        if (!text.starts_with("port: "))
            return false;
        // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
        port_ = ::open(text.substr(6).c_str(), O_RDWR | O_NOCTTY);
        return port_ >= 0;
    }

    // Sends a request and returns the payload of the answer frame that follows.
    Bytes ask(std::uint8_t command, ByteView payload, int waitMs = kWaitMs)
    {
        const Bytes request = frame::buildRequest(command, payload);
        // A short write counts as no answer.
        if (::write(port_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            return {};
        Bytes got;
        pollfd p{port_, POLLIN, 0};
        // Reads pile up until a frame parsed at offset 4 carries this command; a poll timeout, end
        // of file or read error gives an empty result.
        while (::poll(&p, 1, waitMs) > 0) {
            std::uint8_t buf[1024];
            const ssize_t n = ::read(port_, buf, sizeof buf);
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
            if (auto f = frame::parseAt(got, 4); f && f->command == command)
                return Bytes(f->payload.begin(), f->payload.end());
        }
        return {};
    }

    // Asks until an answer comes: a restarting modem hears nothing for a moment.
    Bytes askUntilAnswered(std::uint8_t command, ByteView payload)
    {
        // kWaitMs / 250 = 40 tries of 250 ms each, about ten seconds in all; the first non-empty
        // answer is returned.
        for (int i = 0; i < kWaitMs / 250; ++i)
            if (Bytes a = ask(command, payload, 250); !a.empty())
                return a;
        return {};
    }

    // SIGTERM, then the exit status.
    int stop()
    {
        // No child, or one already reaped: nothing to signal.
        if (pid_ <= 0)
            return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // Only a normal exit yields its code; death by a signal gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    int port_ = -1;
};

} // namespace

TEST(SimModemProgram, StartsFromAFileAsksForThePasswordAndSavesWhatItWasGiven)
{
    test::TempDir dir;
    sim::ModemState given = sim::ModemState::fresh();
    given.main[200] = 0x42;
    // The block's last two bytes hold a little-endian CRC-16 of its first 510 bytes, recomputed
    // after the change so the block stays consistent.
    putLe16(given.main.data() + 510, crc16Modbus(ByteView(given.main.data(), 510)));
    ASSERT_EQ(sim::saveConfigFile(dir.file("given.fcg"), given), "");

    SimModemChild modem(
        {"--config", dir.file("given.fcg"), "--save", dir.file("saved.fcg"), "--password", "517"});
    ASSERT_TRUE(modem.openPort());
    EXPECT_EQ(modem.ask(0x20, Bytes{0}), (Bytes{4}));
    // 517 is 0x0205, so the password goes low byte first: 0x05, 0x02.
    EXPECT_EQ(modem.ask(0x25, Bytes{0x05, 0x02}), (Bytes{0}));
    const Bytes read = modem.ask(0x20, Bytes{0});
    ASSERT_EQ(read.size(), 516u);
    // The read answer carries four bytes ahead of the 512-byte block.
    EXPECT_TRUE(std::equal(given.main.begin(), given.main.end(), read.begin() + 4));

    config::Block modbus = given.modbus;
    modbus[388] = 99;
    putLe16(modbus.data() + 510, crc16Modbus(ByteView(modbus.data(), 510)));
    ByteBuilder write;
    // Block number 1, length 512, then the whole block with its fresh CRC.
    write.u8(1).u16(512).bytes(modbus);
    EXPECT_EQ(modem.ask(0x21, write.data()), (Bytes{0, 1}));
    EXPECT_EQ(modem.stop(), 0);

    // The saved file must hold the main block as loaded and the modbus block as written over the
    // link.
    EXPECT_EQ(test::readFile(dir.file("saved.fcg")), [&] {
        const Bytes f = config::encodeConfigFile(given.main, modbus);
        return std::string(f.begin(), f.end());
    }());
}

TEST(SimModemProgram, RefusesAnUnreadableConfigFile)
{
    test::TempDir dir;
    test::writeFile(dir.file("bad.fcg"), "XX");
    SimModemChild modem({"--config", dir.file("bad.fcg")});
    EXPECT_FALSE(modem.openPort());
    // A config file that does not load ends the program with status 2 before any port is
    // announced.
    EXPECT_EQ(modem.stop(), 2);
}

TEST(SimModemProgram, FlashesThroughTheBootloaderSavesTheFileAndComesBackWithIt)
{
    test::TempDir dir;
    const Bytes file = sim::firmwareSample();
    const FirmwareHeader header = decodeFirmwareHeader(file);
    SimModemChild modem({"--boot-version", "0x21", "--boot-hardware", "0", "--save-firmware",
                         dir.file("flashed.bin")});
    ASSERT_TRUE(modem.openPort());
    // Sent without waiting on its answer; askUntilAnswered then retries until the restarted modem
    // replies, with first byte 0 rather than the 1 seen later and the --boot-version 0x21 second.
    modem.ask(0x04, Bytes{1}, 250); // the answer may be lost with the port
    EXPECT_EQ(modem.askUntilAnswered(0x00, {}), (Bytes{0, 0x21, 0, 0, 0}));
    EXPECT_EQ(modem.ask(0x10, {}), Bytes{0});
    EXPECT_EQ(modem.ask(0x12, firmwareSizePayload(header)), Bytes{0});
    EXPECT_EQ(modem.ask(0x13, firmwareHeaderPayload(header)), Bytes{0});
    // serialPlan lists the blocks for the serial path; each must be answered with 0.
    for (const auto& b : serialPlan(header))
        EXPECT_EQ(modem.ask(0x14, firmwareBlockPayload(
                                      b, ByteView(file).subspan(b.filePosition, b.length))),
                  Bytes{0});
    EXPECT_EQ(modem.ask(0x15, {}), Bytes{0});
    EXPECT_EQ(test::readFile(dir.file("flashed.bin")), std::string(file.begin(), file.end()));

    // Payload 0 brings the modem back; its identity answer then starts with 1.
    modem.ask(0x04, Bytes{0}, 250);
    EXPECT_EQ(modem.askUntilAnswered(0x00, {}), (Bytes{1, 0x21, 0, 0, 0x1A}));
    const Bytes answer = modem.ask(0x22, Bytes{0});
    monitoring::RecordBuffer record{};
    ASSERT_TRUE(monitoring::takeMonitoringAnswer(record, answer));
    // The monitoring record then shows the version numbers expected of the flashed sample.
    EXPECT_EQ(monitoring::decodeRecord(record).version,
              (std::array<std::uint16_t, 4>{7, 15, 42, 7}));
    EXPECT_EQ(modem.stop(), 0);
}

TEST(SimModemProgram, ResumesAnInterruptedRemoteTransferAndAnswersFaultsAsAsked)
{
    test::TempDir dir;
    const Bytes file = sim::firmwareSample();
    test::writeFile(dir.file("fw.bin"), std::string(file.begin(), file.end()));
    const FirmwareHeader header = decodeFirmwareHeader(file);
    // --boot-error 0x13:9 makes command 0x13 answer 9 later in this test; --baud only has to be
    // accepted.
    SimModemChild modem({"--resume-at", "1536", "--resume-file", dir.file("fw.bin"),
                         "--save-firmware", dir.file("flashed.bin"), "--boot-error", "0x13:9",
                         "--baud", "115200"});
    ASSERT_TRUE(modem.openPort());
    monitoring::RecordBuffer record{};
    // The modem starts with a resume at 1536 and value 7 already reported.
    ASSERT_TRUE(monitoring::takeMonitoringAnswer(record, modem.ask(0x22, Bytes{0})));
    const auto r = monitoring::decodeRecord(record);
    EXPECT_EQ(r.flags & monitoring::kResumeFlag, monitoring::kResumeFlag);
    EXPECT_EQ(r.resumeOffset, 1536u);
    EXPECT_EQ(r.resumeValue, 7);

    for (const auto& b : remotePlan(header, 1536))
        EXPECT_EQ(modem.ask(0xD1, firmwareBlockPayload(
                                      b, ByteView(file).subspan(b.filePosition, b.length))),
                  Bytes{0});
    EXPECT_EQ(test::readFile(dir.file("flashed.bin")), std::string(file.begin(), file.end()));

    modem.ask(0x04, Bytes{1}, 250);
    EXPECT_EQ(modem.askUntilAnswered(0x00, {}), (Bytes{0, 0x21, 0, 0, 0x1A}));
    EXPECT_EQ(modem.ask(0x10, {}), Bytes{0});
    EXPECT_EQ(modem.ask(0x12, firmwareSizePayload(header)), Bytes{0});
    // 0x13 answers the 9 set by --boot-error, while 0x10 and 0x12 answer 0.
    EXPECT_EQ(modem.ask(0x13, firmwareHeaderPayload(header)), Bytes{9});
    EXPECT_EQ(modem.stop(), 0);
}

TEST(SimModemProgram, RefusesAResumeThatItsFileDoesNotHold)
{
    test::TempDir dir;
    test::writeFile(dir.file("short.bin"), "QDFW");
    // A 4-byte file cannot hold a transfer interrupted at 1536, so the program refuses it with
    // status 2.
    SimModemChild modem({"--resume-at", "1536", "--resume-file", dir.file("short.bin")});
    EXPECT_FALSE(modem.openPort());
    EXPECT_EQ(modem.stop(), 2);
}
