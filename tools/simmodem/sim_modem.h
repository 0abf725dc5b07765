#pragma once
// A simulated KMX modem: takes request frames, answers them as the modem or its bootloader
// would. Commands are a table of handlers over one modem state (modem_commands.h), so that
// new commands are new entries. Fault modes spoil the answers on purpose.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "modem_commands.h"
#include "modem_state.h"

namespace kmx::sim
{

class SimModem
{
public:
    // Milliseconds since the modem started, and the network time in seconds since 1970.
    struct Clock {
        std::function<std::uint64_t()> millis;
        std::function<std::int64_t()> wallSeconds;
        static Clock system();
    };

    explicit SimModem(ModemState state = ModemState::fresh(), Faults faults = {},
                      Clock clock = Clock::system());

    ModemState& state() { return state_; }
    const Faults& faults() const { return faults_; }
    void setHandler(std::uint8_t command, Handler handler);

    // Every request frame of one received block, answered in order. Each element is one
    // write to the port (a split answer gives two).
    std::vector<Bytes> handleBlock(ByteView block);
    // Answers the modem sends on its own once they are due (the end of a self-test).
    std::vector<Bytes> pendingWrites();

    // One-line trace of what happened, for the log.
    std::function<void(const std::string&)> log;

private:
    void updateTime();
    void addWrites(std::vector<Bytes>& writes, Bytes frame) const;

    ModemState state_;
    Faults faults_;
    Clock clock_;
    std::map<std::uint8_t, Handler> handlers_;
};

} // namespace kmx::sim
