#pragma once
// The simulated modem's commands: one handler per command code over the modem state. A
// handler gives the answer payload, or nothing when the modem does not answer.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "common/bytes.h"
#include "modem_state.h"

namespace kmx::sim
{

using Handler = std::function<std::optional<Bytes>(ModemState&, ByteView payload)>;

// Status bytes the modem answers with.
enum Status : std::uint8_t {
    kOk = 0,
    kUnknownCommand = 1,
    kFailed = 2,
    kWrongLength = 3,
    kPasswordRequired = 4,
};

// Event codes the modem reports in its event log.
enum Event : std::uint8_t {
    kEventPowerOn = 1,
    kEventRestartOnCommand = 4,
    kEventConfigChanged = 5,
    kEventTimeSynchronised = 23,
    kEventWrongPassword = 40,
};

inline constexpr std::uint64_t kSelfTestMs = 1000;

// Every command the modem knows, by code.
std::map<std::uint8_t, Handler> modemCommands();

// The end of the self-test, once it is due: the payload of the unsolicited 0xC0 answer.
std::optional<Bytes> selfTestResult(ModemState& state);

} // namespace kmx::sim
