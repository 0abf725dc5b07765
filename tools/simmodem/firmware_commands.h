#pragma once
// The firmware commands of the simulated modem: the bootloader's sequence 0x10 .. 0x15 and
// the running application's remote block 0xD1.
#include <cstdint>
#include <map>

#include "modem_commands.h"

namespace kmx::sim
{

// The handlers by code, for the modem's command table.
std::map<std::uint8_t, Handler> firmwareCommands();

// The commands the bootloader knows; everything else only the application does, which in
// turn does not know the bootloader's firmware commands.
bool knownInMode(std::uint8_t command, std::uint8_t mode);

// Takes a firmware file into service: the monitoring record reports its version and build.
void installFirmware(ModemState& state, ByteView file);

} // namespace kmx::sim
