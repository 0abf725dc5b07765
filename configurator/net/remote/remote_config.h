#pragma once
// Remote configuration: a modem in the field dials in to the configurator's remote port and
// is served over TCP with the same device frames as on the USB link. The session owns the
// listening port (ConfServer), serves the first modem that connects, hands its frames to
// the device link (whole frames, reassembled across reads), identifies the modem, writes
// the trace of the traffic to the daily log (passwords and PINs hidden) and ends everything
// when the modem goes. The
// window and kmxcfg both run it; its page is only a shell.
//
// The owner calls onSearchTick() on every tick of the one-second search timer, after the
// link session's own tick.
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "common/bytes.h"
#include "configurator/devicelink/frame_reassembler.h"
#include "configurator/devicelink/trace_masker.h"
#include "configurator/net/remote/allowlist.h"
#include "configurator/net/remote/remote_view.h"

namespace kmx
{

class DailyLog;
class DeviceLinkView;
class LanguageFile;
class LinkSession;
class RemoteListener;
enum class SendConsent : std::uint8_t;

class RemoteConfig
{
public:
    static constexpr std::uint16_t kDefaultPort = 12500;
    static constexpr std::size_t kReadSize = 1024; // bytes taken and traced per read
    static constexpr int kIdentifyPeriod = 3;      // seconds between identification requests
    static constexpr int kResetByPeer = 10054;
    // A caller that has not identified as a KMX modem this long is dropped, so a silent
    // caller (or any host that finds the port) never keeps the modem out.
    static constexpr int kIdentifySeconds = 30;
    // Callers that wait while one is being identified; more are turned away.
    static constexpr std::size_t kMaxWaiting = 4;

    RemoteConfig(RemoteListener& listener, LinkSession& session, DeviceLinkView& view,
                 RemoteView& page, const LanguageFile& lang, DailyLog& log);
    ~RemoteConfig();
    RemoteConfig(const RemoteConfig&) = delete;
    RemoteConfig& operator=(const RemoteConfig&) = delete;

    enum class Opened : std::uint8_t { Yes, UsbModemPresent, Failed };
    struct OpenResult {
        Opened result = Opened::Failed;
        std::string error; // why the port could not be opened
    };
    // Opens the port (the button while closed): refused with M56 while a modem is on USB;
    // on success the page shows M20, the serial search is off and the caption waits.
    OpenResult open(std::uint16_t port);
    // Who may call; an empty list lets everyone. Others are dropped at once.
    void setAllowed(AllowList allowed) { allowed_ = std::move(allowed); }
    // Closes the port (the button while open).
    void close() { StopConfigServer(); }
    // Port closed, back to the serial link: M59, remote link off, serial search on.
    void StopConfigServer();
    // Identification retries and the stop request after a lost modem.
    void onSearchTick();
    // One frame to the served modem; what the socket took, or -1 when no modem is served.
    int Send_gprs_data(ByteView data);

    bool isOpen() const { return open_; } // the button's tag
    std::uint16_t port() const;
    bool modemConnected() const { return client_ != 0; }
    bool trafficSeen() const { return trafficSeen_; }
    const std::string& peerAddress() const { return address_; }
    // The modem served now: address, port and, once known, model and reported IMEI.
    RemoteCaller caller() const;
    // What the technician is asked before `what` goes to the modem served.
    std::string consentQuestion(SendConsent what) const;
    int identifyCountdown() const { return countdown_; }
    bool stopRequested() const { return stopRequested_; }
    std::size_t buffered() const { return frames_.buffered(); }

private:
    struct Waiting {
        int client = 0;
        std::string address;
        std::uint16_t port = 0;
    };
    void clientConnected(int client, const std::string& address, std::uint16_t port);
    void serve(const Waiting& caller);
    // The link session's check before a write or a password goes out.
    bool consentToSend(SendConsent what);
    // The state label names the caller, and once known its model and IMEI.
    void showCallerState();
    // The caller being identified took too long: dropped, and the next one waiting served.
    void dropUnidentified();
    bool identified() const;
    void clientRead(int client);
    void clientDisconnected(int client);
    void clientError(int client, int code);
    // A new caller, or none: frames and the trace start from a clean stream.
    void clearStream();
    void trace(const std::string& line);
    std::string message(int n) const;

    RemoteListener& listener_;
    LinkSession& session_;
    DeviceLinkView& view_;
    RemoteView& page_;
    const LanguageFile& lang_;
    DailyLog& log_;
    frame::FrameReassembler frames_;
    frame::TraceMasker received_; // the trace of what the caller sends, secrets hidden
    bool open_ = false;
    int client_ = 0; // the served connection, 0 for none
    std::string address_;
    std::uint16_t peerPort_ = 0;
    std::uint64_t recordsAtServe_ = 0; // the session's record count when the caller came
    std::string stateShown_;
    bool trafficSeen_ = false;
    int countdown_ = 0; // seconds to the next identification request, 0 for none
    int unidentifiedSeconds_ = 0;
    std::deque<Waiting> waiting_; // callers in the order they came
    AllowList allowed_;
    bool stopRequested_ = false;
};

} // namespace kmx
