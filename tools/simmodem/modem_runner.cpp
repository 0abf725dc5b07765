/*
 * Drives a SimModem in time over a simulated serial line. Bytes go through the rx pacer into the
 * frame reader, and complete frames go to the modem. The modem's answers are queued as timed
 * pieces and then fed one at a time through the tx pacer. due() always takes frames first, then
 * queues the modem's pending writes, then sends what the line has carried. nextDueUs tells the
 * caller's loop when to call due() again. A restart command makes the runner deaf, clears its
 * input and reports the restart through takeRestart.
 */
#include "modem_runner.h"

#include <algorithm>

#include "configurator/devicelink/frame_codec.h"

namespace kmx::sim
{

namespace
{
// No arriving byte marks the end of a self-test, so the runner polls for it at this interval.
constexpr std::uint64_t kSelfTestCheckUs = 50'000;
} // namespace

ModemRunner::ModemRunner(SimModem& modem, LineSettings line)
    : modem_(modem), line_(line), rx_(line.baud), tx_(line.baud)
{
}

void ModemRunner::received(ByteView bytes, std::uint64_t nowUs)
{
    // nowUs_ never goes backwards; nextDueUs uses it as "now".
    nowUs_ = std::max(nowUs_, nowUs);
    // Bytes that come in while deaf after a restart are dropped.
    if (nowUs < deafUntilUs_)
        return;
    rx_.put(bytes, nowUs);
}

bool ModemRunner::takeRestart(std::uint64_t nowUs)
{
    if (!restartUs_ || nowUs < *restartUs_ || !idle())
        return false;
    restartUs_.reset();
    return true;
}

void ModemRunner::takeFrames(std::uint64_t nowUs)
{
    const Bytes arrived = rx_.take(nowUs);
    if (!arrived.empty()) {
        // lastRxUs_ moves only when bytes leave the pacer, so the timeout for partial frames
        // counts from the last byte carried.
        lastRxUs_ = nowUs;
        reader_.add(arrived);
    }
    for (;;) {
        auto frame = reader_.next();
        if (!frame) {
            // A partial frame is given up only when bytes are missing, nothing is still on the
            // line and the line has been quiet for kPartialFrameUs.
            if (reader_.missing() == 0 || rx_.waiting() != 0 || nowUs < lastRxUs_ + kPartialFrameUs)
                return;
            reader_.dropPartial(); // the rest of that frame is not coming
            continue;
        }
        queue(modem_.handleBlock(*frame), nowUs);
        if (modem_.state().restartRequested) {
            modem_.state().restartRequested = false;
            // Whatever followed the restart request is lost with the port.
            reader_.clear();
            rx_.clear();
            // The modem turns deaf, and the restart is due, 100 ms after the frame. takeRestart
            // still waits until the answer has been written.
            deafUntilUs_ = nowUs + kRestartDeafUs;
            restartUs_ = deafUntilUs_;
            return;
        }
    }
}

void ModemRunner::queue(const std::vector<Bytes>& writes, std::uint64_t nowUs)
{
    const Faults& faults = modem_.faults();
    // With lateMs = 20 the first piece waits until nowUs + 20'000.
    std::uint64_t at = nowUs + std::uint64_t{faults.lateMs} * 1000;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        // The split pause goes between the writes of one batch, never before the first.
        if (i > 0 && faults.splitFrame)
            at += kSplitPauseUs;
        const Bytes& w = writes[i];
        // With a 30-byte answer, chunk 16 and a gap of 5000 µs at time t, the pieces are 16 bytes
        // at t and 14 bytes at t + 5000.
        const std::size_t piece = line_.chunk == 0 ? w.size() : line_.chunk;
        for (std::size_t pos = 0; pos < w.size(); pos += piece) {
            if (pos > 0)
                at += line_.chunkGapUs;
            const std::size_t n = std::min(piece, w.size() - pos);
            out_.push_back(
                {Bytes(w.begin() + static_cast<long>(pos), w.begin() + static_cast<long>(pos + n)),
                 at});
        }
    }
}

void ModemRunner::send(std::vector<Bytes>& writes, std::uint64_t nowUs)
{
    for (;;) {
        if (tx_.waiting() == 0) {
            if (out_.empty() || out_.front().notBeforeUs > nowUs)
                return;
            // One piece on the line at a time, so that pieces stay separate writes.
            tx_.put(out_.front().bytes, out_.front().notBeforeUs);
            out_.pop_front();
        }
        Bytes carried = tx_.take(nowUs);
        // The line has carried nothing of this piece yet, so wait.
        if (carried.empty())
            return;
        writes.push_back(std::move(carried));
    }
}

std::vector<Bytes> ModemRunner::due(std::uint64_t nowUs)
{
    nowUs_ = std::max(nowUs_, nowUs);
    takeFrames(nowUs);
    queue(modem_.pendingWrites(), nowUs);
    std::vector<Bytes> writes;
    send(writes, nowUs);
    return writes;
}

std::optional<std::uint64_t> ModemRunner::nextDueUs() const
{
    std::optional<std::uint64_t> next;
    auto atLeast = [&](std::uint64_t t) { next = next ? std::min(*next, t) : t; };
    if (rx_.waiting() != 0) {
        // Wake when the frame that has begun is complete, or its length field has come.
        const std::size_t need = reader_.missing() != 0 ? reader_.missing() : frame::kHeaderSize;
        atLeast(rx_.when(need));
    } else if (reader_.missing() != 0) {
        atLeast(lastRxUs_ + kPartialFrameUs);
    }
    if (tx_.waiting() != 0) {
        // Out in small bursts (about 5 ms of line time each), not one write per byte.
        const std::size_t burst = std::max<std::size_t>(1, line_.baud / 2000);
        atLeast(tx_.when(burst));
    } else if (!out_.empty()) {
        atLeast(out_.front().notBeforeUs);
    }
    if (restartUs_)
        atLeast(std::max(*restartUs_, nowUs_ + 1000)); // after the answer has gone out
    if (modem_.state().selfTestDueMs)
        atLeast(nowUs_ + kSelfTestCheckUs);
    // None means nothing is timed; the loop then waits for bytes, at most 200 ms.
    return next;
}

} // namespace kmx::sim
