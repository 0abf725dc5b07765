#pragma once
// What the remote session needs of the remote-configuration page besides the device link's
// view (messages and the caption go there): the state label ConfServState, the open/
// closed state of the button (its tag), and the technician's consent before a configuration
// or a password goes to the modem that dialed in. The window implements it; kmxcfg prints.
#include <cstdint>
#include <string>

namespace kmx
{

// The modem that dialed in, as far as it is known.
struct RemoteCaller {
    std::string address;    // the caller's IP address
    std::uint16_t port = 0; // its TCP port
    std::string model;      // the model of its device type; empty until it has identified
    // The IMEI its own monitoring record reported on this connection, letters and digits
    // only (anything else shown as '?'); empty when none came.
    std::string imei;
    // "192.0.2.7:40001", "[2001:db8::7]:40001".
    std::string endpoint() const;
};

class RemoteView
{
public:
    virtual ~RemoteView() = default;
    virtual void showServerState(const std::string& text) = 0;
    virtual void serverOpened(bool open) = 0;
    // Before a configuration write or a password goes out to `caller`: `question` names it
    // in the language in use (and says so when it has reported no IMEI). True lets it go.
    virtual bool confirmSend(const RemoteCaller& caller, const std::string& question) = 0;
};

} // namespace kmx
