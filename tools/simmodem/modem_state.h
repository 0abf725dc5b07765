#pragma once
// What the simulated modem knows and remembers: its identity, its two configuration blocks,
// its password, the events waiting for the event-log request and the time as the command
// handlers see it. The handlers are functions over this state; the runner sets the time.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "configurator/config/configimage.h"
#include "configurator/devicelink/monitoring_record.h"
#include "firmware_intake.h"

namespace kmx::sim
{

struct ModemState {
    std::uint8_t mode = 1;           // 1 application running, 0 bootloader running
    std::uint8_t type = 0x1A;        // device type byte (family in the low four bits)
    std::uint8_t bootVersion = 0x21; // high nibble major, low nibble minor
    // Hardware byte of the bootloader's identify answer; none: the device type.
    std::optional<std::uint8_t> bootHardware;
    bool restartRequested = false; // set by the restart command, taken by the runner

    // Firmware: what the bootloader is taking in (0x10 .. 0x15), what the application is
    // taking in (0xD1; a part held is an interrupted transfer that can be resumed), a file
    // the application took whole (installed at the next restart), and whether the bootloader
    // has erased the application (a normal restart then stays in the bootloader).
    FirmwareIntake bootIntake;
    FirmwareIntake remoteIntake;
    std::optional<Bytes> stagedFirmware;
    bool applicationErased = false;
    // Keeps a firmware file the modem took whole; the error says why it could not.
    std::function<std::string(ByteView file)> keepFirmware;

    config::Block main{};   // block 0 on the wire
    config::Block modbus{}; // block 1 on the wire

    std::optional<std::uint16_t> password; // reads, writes and restarts need it
    bool passwordGiven = false;            // until the next restart

    // Identity fields of the monitoring record (device ID, IMEI, version); the rest of the
    // record is made from the state at each request.
    monitoring::MonitoringRecord identity;
    std::uint32_t runningAtStart = 0; // seconds the modem had run when the tool started

    std::uint64_t nowMs = 0;      // since the tool started
    std::int64_t wallSeconds = 0; // network time, seconds since 1970 (UTC)
    std::uint32_t polls = 0;      // monitoring answers given: drives the moving values
    std::uint64_t lastTimeSyncMinute = 0;

    std::deque<std::uint8_t> events;            // codes the next event-log answer carries
    std::optional<std::uint64_t> selfTestDueMs; // the self-test ends then

    // The state a fresh modem starts with: identity, the start-up events and a configuration
    // of the defaults with Modbus polling on and one row of every data type.
    static ModemState fresh();
};

struct Faults {
    bool silent = false;                // never answer
    bool garbage = false;               // bytes that are no frame before every answer
    bool badCrc = false;                // one bit of every answer's CRC flipped
    bool doubleFrame = false;           // every answer twice in one write
    bool splitFrame = false;            // every answer written in two halves with a pause between
    std::set<std::uint8_t> dropAnswers; // commands that are never answered
    std::map<std::uint8_t, std::uint8_t> firmwareErrors; // firmware command -> status answered
    unsigned lateMs = 0; // every answer waits this long (the runner's)
};

} // namespace kmx::sim
