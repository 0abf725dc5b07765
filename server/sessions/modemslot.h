#pragma once
// One entry of the modem table. A slot is free when its connection handle is 0.
// The slot's local TCP listener and COM port live with the service module, indexed
// by slot number: they stay with the slot across modems.
#include <cstdint>
#include <string>

#include "common/dailylog.h"

namespace kmx
{

struct ModemSlot {
    std::uint32_t handle = 0;  // connection handle; 0 = free
    std::string remoteAddress; // dotted IPv4 text
    std::string imei;
    std::string logPrefix;    // remote address, " : " and IMEI: how the slot's lines begin
    LogMessage logPrefixText; // the same, converted for the log once (see setLogPrefix)
    std::string type = "unknown";
    std::string name;
    std::string firmware; // "%02d.%04d.%04d"
    std::string number1;
    std::string number2;
    std::uint16_t serial = 0;
    std::uint16_t tcpPort = 0;  // local TCP port, 0 = none
    std::int16_t comNumber = 0; // N of the pair COMN/COMNS, 0 or less = none
    std::uint8_t signalQuality = 0;
    std::uint8_t identified = 0;
    std::int32_t lastPacketTime = 0;   // seconds since 1970 on the local clock
    std::int32_t countDown = 0;        // keep-alive seconds left
    std::int16_t forwardSlot = -1;     // slot of the "tomodem" modem, -1 = not resolved
    std::string forwardImei;           // the "tomodem" value
    std::uint16_t keepAlivePeriod = 0; // seconds, twice the modem's K

    bool isFree() const { return handle == 0; }
};

} // namespace kmx
