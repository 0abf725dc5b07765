#pragma once
// The link state: one record for the whole configurator, read and written on the main
// thread. The device link keeps it; other parts of the device link read it and set the
// flags that belong to them.
#include <cstdint>
#include <string>

namespace kmx
{

struct LinkState {
    std::string portName = "COM1"; // port being tried or in use (the remembered one at start)
    bool present = false;          // the last port scan found the modem's USB port; gates sending
    bool previousPresent = false;  // presence of the scan before
    bool searching = false;        // looking for the modem, one port per search tick
    bool identifyPending = false;  // an identify request went out on the last search tick
    bool connected = false;        // a modem in application mode answered; polling runs
    std::uint8_t deviceType = 10;  // type byte of the last identification answer
    int portIndex = 0;             // position in the port list of the next port to try
    bool bootloader = false;       // the modem answered in bootloader mode
    bool hardwareOverride = false; // firmware of any hardware type is accepted
    bool configExchanged = false;  // a configuration was read or written on this connection
    bool serverQueryDone = false;  // the update server was asked for this connection
    bool firmwareUpdating = false; // flashing: an update was started and has not ended (the
                                   // remote poll pauses)
};

} // namespace kmx
