// Frames on the device link: sending requests, the receive path and the dispatch.
#include "device_link.h"

#include "common/hex.h"
#include "configurator/shell/lang/language_file.h"
#include "configurator/shell/lang/text_format.h"
#include "device_link_view.h"
#include "device_texts.h"
#include "frame_codec.h"
#include "port_enumerator.h"
#include "serial_transport.h"

namespace kmx
{

namespace
{
// Answers that need no handling.
constexpr std::uint8_t kIgnoredAnswers[] = {0x01, 0x02, 0x03, 0x05, 0x23,
                                            0x24, 0x26, 0x51, 0xA0, 0xD0};
// Answers that the parts of the device link handle (registered by them).
constexpr std::uint8_t kHandledAnswers[] = {0x20, 0x21, 0x22, 0x25, 0x29, 0x34, 0xC0, 0xD1};
// Bootloader commands whose error status is reported with the command as a prefix.
constexpr std::uint8_t kFirmwareAnswers[] = {0x10, 0x12, 0x13, 0x14, 0x15};
} // namespace

DeviceLink::DeviceLink(SerialTransport& transport, PortEnumerator& ports, DeviceLinkView& view,
                       const LanguageFile& lang)
    : transport_(transport), ports_(ports), view_(view), lang_(lang)
{
    for (std::uint8_t c : kIgnoredAnswers)
        table_[c].kind = Kind::Ignored;
    for (std::uint8_t c : kHandledAnswers)
        table_[c].kind = Kind::Handler;
    for (std::uint8_t c : kFirmwareAnswers)
        table_[c].kind = Kind::Firmware;
    table_[0x00] = {Kind::Handler, [this](ByteView p) { identifyAnswer(p); }};
    table_[0x04] = {Kind::Handler, [this](ByteView p) {
                        if (p.empty())
                            return;
                        if (p[0] == 0)
                            view_.MessageShow(lang_.GetMessageA(26));
                        if (restartAnswered_)
                            restartAnswered_(p[0]);
                    }};
    table_[0xFF] = {Kind::Handler, [this](ByteView p) {
                        if (!p.empty() && p[0] != 254)
                            view_.MessageShow(StatusToText(lang_, p[0]));
                    }};
    transport_.setReceivedHandler([this] { ComPortRxChar(); });
    transport_.setLostHandler([this] { portLost(); });
}

void DeviceLink::portLost()
{
    // As after a failed write: a served modem's connection ends and the search goes on; a
    // port that was only being tried is left to the search, which moves on at its next tick.
    if (state_.connected || state_.bootloader)
        ClosePortConnection();
    else
        ClosePort();
}

void DeviceLink::setAnswerHandler(std::uint8_t command, AnswerHandler handler)
{
    Entry& e = table_[command];
    if (e.kind != Kind::Firmware)
        e.kind = Kind::Handler;
    e.handler = std::move(handler);
}

void DeviceLink::setRemote(bool active, std::string address, std::function<int(ByteView)> sender)
{
    remoteActive_ = active;
    remoteAddress_ = std::move(address);
    remoteSender_ = std::move(sender);
}

int DeviceLink::SendCommand(std::uint8_t command, ByteView payload)
{
    if (!state_.present && !remoteActive_)
        return -1;
    const std::size_t count = frame::build(sendBuffer_, frame::kRequest, command, payload, true);
    if (count == 0)
        return -1; // larger than the send buffer: no request of the device protocol is
    const ByteView request(sendBuffer_.data(), count);
    if (remoteActive_)
        return remoteSender_ ? remoteSender_(request) : -1;
    return SendToPort(request);
}

int DeviceLink::SendToPort(ByteView data)
{
    if (data.empty() || !transport_.isOpen())
        return 0;
    // A port that takes a write in part gets the rest at once; one that takes nothing now
    // (stalled) loses the rest, and the operation waiting for an answer times out.
    std::size_t written = 0;
    while (written < data.size()) {
        const long n = transport_.write(data.subspan(written));
        if (n < 0) {
            trace(">>", data.first(written));
            ClosePortConnection(); // ErrorSendToPort; closes the port too
            return -1;
        }
        if (n == 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    trace(">>", data.first(written));
    return static_cast<int>(written);
}

void DeviceLink::trace(const char* direction, ByteView data)
{
    if (!view_.traceVisible())
        return;
    view_.appendTrace(direction);
    view_.appendTrace(toHex(data));
}

void DeviceLink::Timer1Timer()
{
    if (quietCountdown_ > 0 && --quietCountdown_ == 0)
        Receive_analyse();
}

void DeviceLink::Receive_analyse()
{
    if (!transport_.isOpen())
        return;
    const Bytes block = transport_.read(frame::kReceiveBufferSize);
    transport_.clearInput();
    trace("<<", block);
    // Bytes that came without a pause beyond what a frame can be, or after the block: one
    // count, not their bytes.
    if (const std::uint64_t dropped = transport_.takeDropped(); dropped && view_.traceVisible())
        view_.appendTrace("(" + std::to_string(dropped) + " more bytes dropped)");
    if (block.empty())
        return;
    analyseBlock(block);
}

void DeviceLink::analyseBlock(ByteView block)
{
    frame::scanMarkers(block, [&](std::size_t lengthPos) { Read_Data(block, lengthPos); });
}

void DeviceLink::Read_Data(ByteView block, std::size_t lengthPos)
{
    const auto f = frame::parseAt(block, lengthPos);
    if (!f || f->direction != frame::kAnswer)
        return;
    dispatch(f->command, f->payload);
}

void DeviceLink::dispatch(std::uint8_t command, ByteView payload)
{
    const Entry& e = table_[command];
    switch (e.kind) {
    case Kind::Ignored:
        return;
    case Kind::Unknown:
        view_.MessageShow(formatText(lang_.GetMessageA(16), {static_cast<long long>(command)}));
        return;
    case Kind::Firmware:
        if (payload.empty())
            return;
        if (payload[0] != 0) {
            const std::string text = formatText("0x%.2X ", {static_cast<long long>(command)}) +
                                     StatusToText(lang_, payload[0]);
            view_.MessageShow(text);
            if (firmware_.bootloaderError)
                firmware_.bootloaderError(command, payload[0], text);
            return;
        }
        [[fallthrough]];
    case Kind::Handler:
        if (e.handler) {
            const AnswerHandler handler = e.handler; // a handler may replace itself
            handler(payload);
        }
        return;
    }
}

void DeviceLink::identifyAnswer(ByteView payload)
{
    // Mode, bootloader version, two unused bytes, device type.
    if (payload.size() < 5)
        return;
    const std::uint8_t mode = payload[0];
    const std::uint8_t type = payload[4];
    identifyWaited_ = identifyPatience_; // answered: the next tick need not wait for it
    if (mode == 1) {
        state_.deviceType = type;
        if (TypeConnectedDevice(type)) {
            state_.connected = true;
            view_.SelectPage(1);
        } else {
            ClosePortConnection();
            SelectNextPort();
        }
    } else if (mode == 0) {
        state_.deviceType = type;
        view_.enableFirmwareMenu();
        if (firmware_.bootloaderIdentified)
            firmware_.bootloaderIdentified(payload[1], type);
        if (bootloaderReady_)
            bootloaderReady_(payload[1], type);
    }
}

} // namespace kmx
