#include "sim_modem.h"

#include "common/hex.h"
#include "configurator/devicelink/frame_codec.h"

namespace kmx::sim
{

namespace
{
constexpr std::uint8_t kErrorReport = 0xFF;
constexpr std::uint8_t kUnknownCommandStatus = 1;
} // namespace

SimModem::SimModem(ModemState state, Faults faults) : state_(state), faults_(faults)
{
    // Identify: mode, bootloader version, two reserved bytes, device type.
    setHandler(0x00, [](ModemState& s, ByteView) -> std::optional<Bytes> {
        return Bytes{s.mode, s.bootVersion, 0, 0, s.type};
    });
    // Restart: 0 into the application, 1 into the bootloader.
    setHandler(0x04, [](ModemState& s, ByteView p) -> std::optional<Bytes> {
        if (p.size() != 1)
            return Bytes{3};
        s.mode = p[0] == 1 ? 0 : 1;
        s.restartRequested = true;
        return Bytes{0};
    });
}

void SimModem::setHandler(std::uint8_t command, Handler handler)
{
    handlers_[command] = std::move(handler);
}

std::optional<Bytes> SimModem::answer(std::uint8_t command, ByteView payload)
{
    auto it = handlers_.find(command);
    if (it == handlers_.end())
        return std::nullopt;
    return it->second(state_, payload);
}

void SimModem::addWrites(std::vector<Bytes>& writes, Bytes frame) const
{
    if (faults_.badCrc)
        frame.back() ^= 0x01;
    if (faults_.garbage)
        frame.insert(frame.begin(), {0x00, 0x51, 0x44, 0x13, 0x37});
    if (faults_.doubleFrame) {
        const Bytes copy = frame;
        frame.insert(frame.end(), copy.begin(), copy.end());
    }
    if (faults_.splitFrame && frame.size() > 1) {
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
    frame::scanMarkers(block, [&](std::size_t lengthPos) {
        const auto f = frame::parseAt(block, lengthPos);
        if (!f || f->direction != frame::kRequest)
            return;
        if (log)
            log("<< command " + toHex(Bytes{f->command}) + " payload " + toHex(f->payload));
        if (faults_.silent)
            return;
        Bytes out;
        if (auto payload = answer(f->command, f->payload))
            out = frame::buildAnswer(f->command, *payload);
        else if (!handlers_.count(f->command))
            out = frame::buildAnswer(kErrorReport, Bytes{kUnknownCommandStatus});
        else
            return;
        if (log)
            log(">> " + toHex(out));
        addWrites(writes, std::move(out));
    });
    return writes;
}

} // namespace kmx::sim
