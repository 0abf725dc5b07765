/*
 * Implements the simulated modem's command handlers and the table that maps each command code to
 * its handler. Each handler reads and changes a ModemState and returns the answer payload. Reads,
 * writes and restarts in the application are refused while a password is set and not yet given,
 * and a restart clears the given password. Handlers append event codes to state.events, and the
 * event-log command drains them. The self-test command only sets a due time; selfTestResult
 * produces the later answer once the runner's clock reaches it.
 */
#include "modem_commands.h"

#include <algorithm>

#include "common/crc16.h"
#include "firmware_commands.h"
#include "live_record.h"

namespace kmx::sim
{

namespace
{

constexpr std::uint8_t kBlockSignature = 0xAD;
// The write payload is a 1-byte block number, a 16-bit size and the block.
constexpr std::size_t kBlockWriteSize = 3 + config::kBlockSize; // block number, count, block
constexpr std::size_t kMaxEventsPerAnswer = 64;

bool locked(const ModemState& s)
{
    return s.password && !s.passwordGiven;
}

// Any number other than 0 selects the Modbus block, so callers reject numbers above 1 first.
config::Block& blockOf(ModemState& s, std::uint8_t number)
{
    return number == 0 ? s.main : s.modbus;
}

// A block as the configurator builds it: header AD 01 <kind> 02, CRC over 0..509 at 510.
bool wellFormed(ByteView block, std::uint8_t number)
{
    // The kind byte is number + 1: the main block carries 1 and the Modbus block 2.
    return block[0] == kBlockSignature && block[1] == 1 && block[2] == number + 1 &&
           block[3] == 2 && getLe16(block.data() + 510) == crc16Modbus(block.first(510));
}

std::optional<Bytes> identify(ModemState& s, ByteView)
{
    // Only the bootloader reports bootHardware, and only when it is set; the application always
    // reports the device type.
    const std::uint8_t hardware = s.mode == 0 ? s.bootHardware.value_or(s.type) : s.type;
    return Bytes{s.mode, s.bootVersion, 0, 0, hardware};
}

// Restart: 0 into the application, 1 into the bootloader. The bootloader asks for no
// password; an erased application leaves the modem in the bootloader; a firmware file the
// application took whole is installed on the way.
std::optional<Bytes> restart(ModemState& s, ByteView p)
{
    if (p.size() != 1)
        return Bytes{kWrongLength};
    // In the bootloader (mode 0) a restart needs no password.
    if (s.mode != 0 && locked(s))
        return Bytes{kPasswordRequired};
    // Staged firmware is installed before the new mode is chosen.
    if (s.stagedFirmware) {
        installFirmware(s, *s.stagedFirmware);
        s.stagedFirmware.reset();
    }
    s.bootIntake.clear();
    // A payload of 1 enters the bootloader; any other value enters the application unless the
    // application is erased.
    s.mode = p[0] == 1 || s.applicationErased ? 0 : 1;
    // The runner takes this flag, throws away buffered input and stops listening for a short time.
    s.restartRequested = true;
    s.passwordGiven = false;
    s.events.insert(s.events.end(), {kEventRestartOnCommand, kEventPowerOn});
    return Bytes{kOk};
}

std::optional<Bytes> readBlock(ModemState& s, ByteView p)
{
    if (p.size() != 1)
        return Bytes{kWrongLength};
    if (locked(s))
        return Bytes{kPasswordRequired};
    // Numbers above 1 fail, and the number is echoed back.
    if (p[0] > 1)
        return Bytes{kFailed, p[0]};
    ByteBuilder out;
    // The answer is status, block number, 16-bit block size, then the block.
    out.u8(kOk).u8(p[0]).u16(config::kBlockSize).bytes(blockOf(s, p[0]));
    return out.take();
}

std::optional<Bytes> writeBlock(ModemState& s, ByteView p)
{
    // Every answer echoes the block number, and 0 when the payload is empty.
    const std::uint8_t number = p.empty() ? 0 : p[0];
    if (p.size() != kBlockWriteSize || getLe16(p.data() + 1) != config::kBlockSize)
        return Bytes{kWrongLength, number};
    if (locked(s))
        return Bytes{kPasswordRequired, number};
    const ByteView block = p.subspan(3);
    if (number > 1 || !wellFormed(block, number))
        return Bytes{kFailed, number};
    std::copy(block.begin(), block.end(), blockOf(s, number).begin());
    // Only a write of the Modbus block logs a configuration change.
    if (number == 1)
        s.events.push_back(kEventConfigChanged);
    return Bytes{kOk, number};
}

std::optional<Bytes> monitoringRecord(ModemState& s, ByteView)
{
    // The record is built before polls is incremented, so the first answer uses n = 0.
    const auto record = monitoring::encodeRecord(liveRecord(s));
    ++s.polls;
    ByteBuilder out;
    out.u8(kOk).u16(monitoring::kRecordSize).bytes(record);
    return out.take();
}

std::optional<Bytes> password(ModemState& s, ByteView p)
{
    if (p.size() != 2)
        return Bytes{kWrongLength};
    // With no password set, any two bytes are accepted.
    if (s.password && getLe16(p.data()) != *s.password) {
        s.events.push_back(kEventWrongPassword);
        return Bytes{kFailed};
    }
    s.passwordGiven = true;
    return Bytes{kOk};
}

std::optional<Bytes> eventLog(ModemState& s, ByteView)
{
    // At most one time-sync event per minute of run time, and only when the log is asked for.
    // During minute 0 none is added, since lastTimeSyncMinute starts at 0.
    const std::uint64_t minute = s.nowMs / 60000;
    if (minute > s.lastTimeSyncMinute) {
        s.lastTimeSyncMinute = minute;
        s.events.push_back(kEventTimeSynchronised);
    }
    // A count byte comes first, then the codes. With 70 events waiting, 64 go now and 6 in the
    // next answer.
    const std::size_t n = std::min(s.events.size(), kMaxEventsPerAnswer);
    Bytes out{static_cast<std::uint8_t>(n)};
    out.insert(out.end(), s.events.begin(), s.events.begin() + static_cast<long>(n));
    s.events.erase(s.events.begin(), s.events.begin() + static_cast<long>(n));
    return out;
}

std::optional<Bytes> transparentChannel(ModemState&, ByteView p)
{
    if (p.size() != 5)
        return Bytes{kWrongLength};
    const std::uint32_t baud = getLe32(p.data() + 1);
    // Only checks the channel (0..4) and the baud (9600..115200); the state is not changed.
    const bool ok = p[0] <= 4 && baud >= 9600 && baud <= 115200;
    return Bytes{ok ? kOk : kFailed};
}

std::optional<Bytes> selfTest(ModemState& s, ByteView)
{
    // The self-test ends kSelfTestMs later, and selfTestResult answers then.
    s.selfTestDueMs = s.nowMs + kSelfTestMs;
    return Bytes{0}; // phase 0: started
}

} // namespace

std::map<std::uint8_t, Handler> modemCommands()
{
    std::map<std::uint8_t, Handler> commands = {
        {0x00, identify},         {0x04, restart},  {0x20, readBlock}, {0x21, writeBlock},
        {0x22, monitoringRecord}, {0x25, password}, {0x29, eventLog},  {0x34, transparentChannel},
        {0xC0, selfTest},
    };
    // std::map::merge keeps the entries already present on a duplicate code, so the handlers above
    // win over a firmware handler with the same code.
    commands.merge(firmwareCommands());
    return commands;
}

std::optional<Bytes> selfTestResult(ModemState& s)
{
    // Nothing until the due time. The reset makes the result come out once.
    if (!s.selfTestDueMs || s.nowMs < *s.selfTestDueMs)
        return std::nullopt;
    s.selfTestDueMs.reset();
    ByteBuilder out;
    out.u8(1).u32(0); // phase 1: finished, error code 0
    // Phase, 4-byte error code, the IMEI characters, then a terminating 0.
    out.bytes(asBytes(s.identity.imei)).u8(0);
    return out.take();
}

} // namespace kmx::sim
