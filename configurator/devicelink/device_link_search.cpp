// Finding the modem among the serial ports and ending a connection.
#include <optional>

#include "device_link.h"
#include "device_link_view.h"
#include "device_texts.h"
#include "port_enumerator.h"
#include "serial_transport.h"

namespace kmx
{

void DeviceLink::setCaption(const std::string& suffix)
{
    view_.setDeviceCaption(state_.portName + ": " + suffix);
}

std::vector<PortInfo> DeviceLink::listPorts() const
{
    return tickPorts_ ? *tickPorts_ : ports_.ports();
}

void DeviceLink::searchTick()
{
    // Listing the machine's ports is slow (tens of milliseconds): every step of the tick
    // works from one listing.
    tickPorts_ = ports_.ports();
    struct Release {
        std::optional<std::vector<PortInfo>>& ports;
        ~Release() { ports.reset(); }
    } release{tickPorts_};
    refreshPresence();
    Find_deviceTimer();
}

bool DeviceLink::portScan()
{
    bool found = false;
    for (const PortInfo& p : listPorts())
        if (isModemPort(p)) {
            state_.portName = p.name; // when several match, the last one wins
            found = true;
        }
    return found;
}

bool DeviceLink::devicePresenceCheck()
{
    const bool found = portScan();
    state_.present = found;
    if (found != state_.previousPresent) {
        if (found)
            SetSearching(true);
        else
            ClosePortConnection();
    }
    state_.previousPresent = found;
    return found;
}

void DeviceLink::refreshPresence()
{
    bool found = false;
    for (const PortInfo& p : listPorts())
        found = found || isModemPort(p);
    if (found != state_.present)
        devicePresenceCheck();
}

bool DeviceLink::isModemPortName(const std::string& name) const
{
    for (const PortInfo& p : listPorts())
        if (p.name == name && isModemPort(p))
            return true;
    return false;
}

void DeviceLink::Find_deviceTimer()
{
    if (state_.identifyPending) {
        // A request sent to the modem's own port may be answered late (a bootloader coming
        // up): it stays pending for a second tick, and no second request goes out meanwhile,
        // since two answers would start an update twice.
        if (++identifyWaited_ < identifyPatience_ && transport_.isOpen())
            return;
        // Nobody answered in time.
        state_.identifyPending = false;
        state_.connected = false;
        SelectNextPort();
    }
    if (state_.searching) {
        setCaption("Find device");
        if (OpenPort(state_.portName)) {
            SendCommand(0x00, {});
            state_.identifyPending = true;
            identifyWaited_ = 0;
            identifyPatience_ = isModemPortName(state_.portName) ? kIdentifyPatience : 1;
        } else {
            ClosePort();
            SelectNextPort();
        }
    }
}

void DeviceLink::SelectNextPort()
{
    setCaption("Not connected");
    portList_.clear();
    for (const PortInfo& p : listPorts())
        portList_.push_back(p.name);
    if (!state_.searching)
        return;
    if (portList_.empty())
        return; // no serial port at all: keep trying the same name
    if (state_.portIndex < 0 || static_cast<std::size_t>(state_.portIndex) >= portList_.size())
        state_.portIndex = 0;
    state_.portName = portList_[static_cast<std::size_t>(state_.portIndex)];
    ++state_.portIndex;
}

bool DeviceLink::OpenPort(const std::string& portName)
{
    if (transport_.isOpen())
        transport_.close();
    state_.portName = portName;
    lastOpenError_.clear();
    if (!transport_.open(portName, &lastOpenError_))
        transport_.close();
    return transport_.isOpen();
}

void DeviceLink::ClosePort()
{
    transport_.close();
}

void DeviceLink::ClosePortConnection()
{
    ClosePort();
    state_.connected = false;
    state_.serverQueryDone = false;
    state_.bootloader = false;
    state_.hardwareOverride = false;
    state_.configExchanged = false;
    SetSearching(true);
    state_.deviceType = 10;
    view_.ButtonEnabled(false);
    view_.clearMonitoringGrid();
}

void DeviceLink::ResetDevice(std::uint8_t mode)
{
    const std::uint8_t payload[1] = {mode};
    SendCommand(0x04, payload);
    ClosePort();
    state_.connected = false;
    state_.serverQueryDone = false;
    state_.bootloader = false;
    SetSearching(true);
}

bool DeviceLink::TypeConnectedDevice(std::uint8_t type)
{
    SetSearching(false);
    if (!isSupportedFamily(type))
        return false;
    view_.ButtonEnabled(true);
    view_.setDeviceCaption(modemPlace() + ": " + TypeDeviceToString(type));
    if (state_.present && firmware_.applicationIdentified)
        firmware_.applicationIdentified();
    if (modemAccepted_)
        modemAccepted_();
    return true;
}

void DeviceLink::SetSearching(bool on)
{
    state_.searching = on && !searchSuspended_;
    state_.identifyPending = false;
}

void DeviceLink::setSearchSuspended(bool suspended)
{
    searchSuspended_ = suspended;
    SetSearching(!suspended);
}

} // namespace kmx
