#pragma once
// The modem on its line, in time: bytes come in as the link delivers them, frames are taken
// when the line has carried their last byte, answers go out paced as the line would carry
// them, late, cut in pieces or split on purpose when a fault says so. The program's loop
// hands in bytes and the time and writes what comes out; tests drive the same object with
// a clock of their own, so no timer is waited for.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "frame_reader.h"
#include "line_pacer.h"
#include "sim_modem.h"

namespace kmx::sim
{

struct LineSettings {
    unsigned baud = 0;               // bit/s of the simulated serial line; 0: as fast as it goes
    std::size_t chunk = 0;           // answers are written in pieces of at most this; 0: whole
    std::uint64_t chunkGapUs = 5000; // pause between two pieces of one answer
};

class ModemRunner
{
public:
    ModemRunner(SimModem& modem, LineSettings line);

    void received(ByteView bytes, std::uint64_t nowUs);
    // What to write at `nowUs`, in order; each element is one write.
    std::vector<Bytes> due(std::uint64_t nowUs);
    // When due() has work next (microseconds on the caller's clock); none: when bytes come.
    std::optional<std::uint64_t> nextDueUs() const;

    // True once, a moment after the modem took a restart command and wrote its answer: its
    // USB port goes away now (what the far side has not read is lost), its TCP connection
    // is dropped.
    bool takeRestart(std::uint64_t nowUs);
    // Nothing waits to be written.
    bool idle() const { return out_.empty() && tx_.waiting() == 0; }

    // A begun frame is given up when the line stays quiet this long.
    static constexpr std::uint64_t kPartialFrameUs = 500'000;
    // After a restart the modem hears nothing for this long; then its port goes away.
    static constexpr std::uint64_t kRestartDeafUs = 100'000;
    // The pause between the halves of a split answer: longer than a receiver's quiet time.
    static constexpr std::uint64_t kSplitPauseUs = 150'000;

private:
    struct Piece {
        Bytes bytes;
        std::uint64_t notBeforeUs = 0;
    };
    void takeFrames(std::uint64_t nowUs);
    void queue(const std::vector<Bytes>& writes, std::uint64_t nowUs);
    void send(std::vector<Bytes>& writes, std::uint64_t nowUs);

    SimModem& modem_;
    LineSettings line_;
    LinePacer rx_;
    LinePacer tx_;
    FrameReader reader_;
    std::deque<Piece> out_;
    std::uint64_t lastRxUs_ = 0;
    std::uint64_t deafUntilUs_ = 0;
    std::uint64_t nowUs_ = 0;
    std::optional<std::uint64_t> restartUs_; // when the port goes away
};

} // namespace kmx::sim
