#pragma once
// The configurator's link to a modem: finding its port, sending requests, reading answers
// and dispatching them by command code. Runs on the main thread only and never blocks.
//
// The owner runs two timers and calls the handlers:
//   Timer1      every 10 ms   -> Timer1Timer()      quiet-time receive detection
//   Find_device every 1000 ms -> searchTick()       presence refresh and the search,
//                                                     one port per tick
// and calls devicePresenceCheck() at start and on every device arrival or removal.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "link_state.h"
#include "port_enumerator.h"

namespace kmx
{

class DeviceLinkView;
class LanguageFile;
class PortEnumerator;
class SerialTransport;

// Handles the payload of one answer (the bytes after the command byte).
using AnswerHandler = std::function<void(ByteView payload)>;

class DeviceLink
{
public:
    DeviceLink(SerialTransport& transport, PortEnumerator& ports, DeviceLinkView& view,
               const LanguageFile& lang);
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    LinkState& state() { return state_; }
    const LinkState& state() const { return state_; }

    // --- Requests --------------------------------------------------------------------
    // Builds a request and sends it to the remote modem when one is served, else to the
    // serial port. -1 and nothing sent when neither a modem port is present nor a remote
    // modem is served.
    int SendCommand(std::uint8_t command, ByteView payload);
    // Writes raw bytes to the serial port: the count written, 0 when nothing was written,
    // -1 after a write error (which ends the connection).
    int SendToPort(ByteView data);

    // --- Receiving ---------------------------------------------------------------------
    void ComPortRxChar() { quietCountdown_ = 3; }
    void Timer1Timer();
    void Receive_analyse();
    // Validates the frame whose length field stands at `lengthPos` and dispatches it.
    // Remote configuration calls it for frames found in blocks received over TCP.
    void Read_Data(ByteView block, std::size_t lengthPos);
    // Every frame of one received block, in order (the TCP path uses this too).
    void analyseBlock(ByteView block);
    // The open port's device hung up or vanished (the transport has closed it).
    void portLost();

    // Registers the handler of an answer code, replacing what the code did before. Firmware
    // codes 0x10 and 0x12 to 0x15 reach their handler only with status 0; other statuses
    // are reported here with the command's prefix.
    void setAnswerHandler(std::uint8_t command, AnswerHandler handler);

    // --- Finding the modem ---------------------------------------------------------------
    bool devicePresenceCheck();
    // The presence check, run only when the scan's answer differs from the presence flag, so
    // that an unchanged presence leaves the port being tried alone.
    void refreshPresence();
    bool portScan();
    void Find_deviceTimer();
    // One tick of the search timer: the presence refresh, then Find_deviceTimer, both
    // working from a single listing of the ports.
    void searchTick();
    void SelectNextPort();
    bool OpenPort(const std::string& portName);
    void ClosePort();
    void ClosePortConnection();
    void ResetDevice(std::uint8_t mode);
    bool TypeConnectedDevice(std::uint8_t type);
    void SetSearching(bool on);
    // While suspended (a remote configuration port is open) the search stays off whatever
    // asks for it; lifting the suspension switches it on again.
    void setSearchSuspended(bool suspended);
    bool searchSuspended() const { return searchSuspended_; }
    // The reason the last OpenPort failed (empty after a success).
    const std::string& lastOpenError() const { return lastOpenError_; }
    // The machine's port list as the last SelectNextPort filled it (ENUMPORTS).
    const std::vector<std::string>& portList() const { return portList_; }

    // --- Hooks of the other parts --------------------------------------------------------
    // Remote configuration: while active, requests go to `sender` and the caption of an
    // accepted modem begins with `address` instead of the port name.
    void setRemote(bool active, std::string address = {}, std::function<int(ByteView)> sender = {});
    bool remoteActive() const { return remoteActive_; }
    // Where the modem is, as captions name it: the port, or the address a remote modem
    // dialed in from.
    const std::string& modemPlace() const
    {
        return remoteActive_ ? remoteAddress_ : state_.portName;
    }
    // Called when a modem in application mode was accepted (after the caption is set).
    void setModemAcceptedHook(std::function<void()> hook) { modemAccepted_ = std::move(hook); }
    // Called when a bootloader answered identification, after the firmware update has
    // handled it (version byte, hardware byte).
    void setBootloaderHook(std::function<void(std::uint8_t, std::uint8_t)> hook)
    {
        bootloaderReady_ = std::move(hook);
    }
    // The firmware update's part of identification and of bootloader errors (the link
    // session sets them): a bootloader answered (version, hardware); a modem in application
    // mode was accepted on a present port; a bootloader command answered an error status
    // (command, status, the message shown).
    struct FirmwareHooks {
        std::function<void(std::uint8_t, std::uint8_t)> bootloaderIdentified;
        std::function<void()> applicationIdentified;
        std::function<void(std::uint8_t, std::uint8_t, const std::string&)> bootloaderError;
    };
    void setFirmwareHooks(FirmwareHooks hooks) { firmware_ = std::move(hooks); }
    // Told the status of every answer to the restart command (kmxcfg waits for it; the
    // window closes the port right after the request and seldom sees one).
    void setRestartAnswerHook(std::function<void(std::uint8_t status)> hook)
    {
        restartAnswered_ = std::move(hook);
    }
    // The caption with the port name first: "port: suffix".
    void setCaption(const std::string& suffix);

private:
    void dispatch(std::uint8_t command, ByteView payload);
    void identifyAnswer(ByteView payload);
    void trace(const char* direction, ByteView data);
    bool isModemPortName(const std::string& name) const;
    // The ports: the tick's listing during searchTick, a fresh one otherwise.
    std::vector<PortInfo> listPorts() const;

    enum class Kind : std::uint8_t { Unknown, Ignored, Handler, Firmware };
    struct Entry {
        Kind kind = Kind::Unknown;
        AnswerHandler handler;
    };

    SerialTransport& transport_;
    PortEnumerator& ports_;
    DeviceLinkView& view_;
    const LanguageFile& lang_;
    LinkState state_;
    std::array<Entry, 256> table_;
    std::array<std::uint8_t, 4096> sendBuffer_{};
    std::uint8_t quietCountdown_ = 0;
    // Search ticks an identification on the modem's own port may wait for its answer.
    static constexpr int kIdentifyPatience = 2;
    int identifyPatience_ = 1;
    int identifyWaited_ = 0;
    std::vector<std::string> portList_;
    std::optional<std::vector<PortInfo>> tickPorts_;
    std::string lastOpenError_;
    bool remoteActive_ = false;
    bool searchSuspended_ = false;
    std::string remoteAddress_;
    std::function<int(ByteView)> remoteSender_;
    std::function<void()> modemAccepted_;
    std::function<void(std::uint8_t, std::uint8_t)> bootloaderReady_;
    FirmwareHooks firmware_;
    std::function<void(std::uint8_t)> restartAnswered_;
};

} // namespace kmx
