/*
 * Turns each block of bytes received from the configurator into the writes the simulated modem
 * sends back. handleBlock stamps the current time into the shared ModemState, answers every
 * request frame in the block through the fault settings and the handler table, then appends what
 * pendingWrites finds due, such as a finished self-test. Every answer goes through addWrites,
 * which logs it and applies the spoiling faults before it becomes one or two writes.
 */
#include "sim_modem.h"

#include <chrono>

#include "common/hex.h"
#include "configurator/devicelink/frame_codec.h"
#include "firmware_commands.h"

namespace kmx::sim
{

namespace
{
constexpr std::uint8_t kErrorReport = 0xFF;
constexpr std::uint8_t kSelfTest = 0xC0;
} // namespace

SimModem::Clock SimModem::Clock::system()
{
    // Captured once, so millis counts from when this Clock was made.
    const auto start = std::chrono::steady_clock::now();
    return {[start] {
                return static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count());
            },
            [] {
                return static_cast<std::int64_t>(
                    std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count());
            }};
}

SimModem::SimModem(ModemState state, Faults faults, Clock clock)
    : state_(std::move(state)), faults_(std::move(faults)), clock_(std::move(clock)),
      handlers_(modemCommands())
{
}

void SimModem::setHandler(std::uint8_t command, Handler handler)
{
    handlers_[command] = std::move(handler);
}

void SimModem::updateTime()
{
    state_.nowMs = clock_.millis();
    state_.wallSeconds = clock_.wallSeconds();
}

void SimModem::addWrites(std::vector<Bytes>& writes, Bytes frame) const
{
    // Logged before the faults, so the trace shows the unspoiled frame.
    if (log)
        log(">> " + toHex(frame));
    if (faults_.badCrc)
        frame.back() ^= 0x01;
    if (faults_.garbage)
        frame.insert(frame.begin(), {0x00, 0x51, 0x44, 0x13, 0x37});
    // Faults stack in this order: a 10-byte answer with --garbage and --double grows to 30 bytes,
    // which --split then writes as 15 and 15.
    if (faults_.doubleFrame) {
        const Bytes copy = frame;
        frame.insert(frame.end(), copy.begin(), copy.end());
    }
    if (faults_.splitFrame && frame.size() > 1) {
        // Odd lengths put the extra byte in the second write: 11 bytes go out as 5 and 6.
        const auto half = static_cast<long>(frame.size() / 2);
        writes.emplace_back(frame.begin(), frame.begin() + half);
        writes.emplace_back(frame.begin() + half, frame.end());
        return;
    }
    writes.push_back(std::move(frame));
}

std::vector<Bytes> SimModem::handleBlock(ByteView block)
{
    std::vector<Bytes> writes;
    updateTime();
    frame::scanMarkers(block, [&](std::size_t lengthPos) {
        const auto f = frame::parseAt(block, lengthPos);
        if (!f || f->direction != frame::kRequest)
            return;
        if (log)
            log("<< command " + toHex(Bytes{f->command}) + " payload " + toHex(f->payload));
        // Checked before the known-command test, so a dropped command gets not even the error
        // answer.
        if (faults_.silent || faults_.dropAnswers.count(f->command))
            return;
        const auto it = handlers_.find(f->command);
        if (it == handlers_.end() || !knownInMode(f->command, state_.mode)) {
            addWrites(writes, frame::buildAnswer(kErrorReport, Bytes{kUnknownCommand}));
            return;
        }
        // A set firmware error answers its status byte instead of running the handler, so the
        // handler never touches the state for this request.
        if (const auto e = faults_.firmwareErrors.find(f->command);
            e != faults_.firmwareErrors.end()) {
            addWrites(writes, frame::buildAnswer(f->command, Bytes{e->second}));
            return;
        }
        // A handler that yields no payload sends nothing for this request.
        if (auto payload = it->second(state_, f->payload))
            addWrites(writes, frame::buildAnswer(f->command, *payload));
    });
    auto later = pendingWrites();
    writes.insert(writes.end(), later.begin(), later.end());
    return writes;
}

std::vector<Bytes> SimModem::pendingWrites()
{
    std::vector<Bytes> writes;
    updateTime();
    if (auto result = selfTestResult(state_);
        result && !faults_.silent && !faults_.dropAnswers.count(kSelfTest))
        addWrites(writes, frame::buildAnswer(kSelfTest, *result));
    return writes;
}

} // namespace kmx::sim
