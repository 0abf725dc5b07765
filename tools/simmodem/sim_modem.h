#pragma once
// A simulated KMX modem: takes request frames, answers them as the modem or its bootloader
// would. Commands are a table of handlers over one modem state, so that new commands are
// new entries. Fault modes spoil the answers on purpose.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace kmx::sim
{

struct ModemState {
    std::uint8_t mode = 1;           // 1 application running, 0 bootloader running
    std::uint8_t type = 0x1A;        // device type byte (family in the low four bits)
    std::uint8_t bootVersion = 0x21; // high nibble major, low nibble minor
    bool restartRequested = false;   // set by the restart command, taken by the runner
};

struct Faults {
    bool silent = false;      // never answer
    bool garbage = false;     // bytes that are no frame before every answer
    bool badCrc = false;      // one bit of every answer's CRC flipped
    bool doubleFrame = false; // every answer twice in one write
    bool splitFrame = false;  // every answer written in two halves with a pause between
};

class SimModem
{
public:
    // What a handler gives back: the answer payload, or nothing for no answer.
    using Handler = std::function<std::optional<Bytes>(ModemState&, ByteView payload)>;

    explicit SimModem(ModemState state = {}, Faults faults = {});

    ModemState& state() { return state_; }
    const Faults& faults() const { return faults_; }
    void setHandler(std::uint8_t command, Handler handler);

    // Every request frame of one received block, answered in order. Each element is one
    // write to the port (a split answer gives two).
    std::vector<Bytes> handleBlock(ByteView block);

    // One-line trace of what happened, for the log.
    std::function<void(const std::string&)> log;

private:
    std::optional<Bytes> answer(std::uint8_t command, ByteView payload);
    void addWrites(std::vector<Bytes>& writes, Bytes frame) const;

    ModemState state_;
    Faults faults_;
    std::map<std::uint8_t, Handler> handlers_;
};

} // namespace kmx::sim
