#pragma once
// The configuration image: the main block and the Modbus block, 512 bytes each, with the
// block header AD 01 <kind> 02 and a CRC-16/MODBUS trailer over bytes 0..509 at 510.
// Building a block reads the parameter set; applying one writes it.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/expected.h"
#include "configurator/config/localclock.h"

namespace kmx::config
{

class ParamSet;

inline constexpr std::size_t kBlockSize = 512;
using Block = std::array<std::uint8_t, kBlockSize>;
static_assert(sizeof(Block) == 512);

// A numeric field that does not convert: the build stops and nothing is sent or stored.
struct BuildError {
    std::string parameter; // "PassW", or a table cell such as "ModGrid row 3, column 1"
    std::string message;   // the conversion error, "'12a' is not a valid integer value"
    std::string text() const { return parameter + ": " + message; }
};

using BuildResult = Expected<void, BuildError>;

// Build a block into out; on a conversion error out is left as it was.
BuildResult Write_config(const ParamSet& params, Block& out, const LocalClock& clock);
BuildResult Write_config2(const ParamSet& params, Block& out);
// Apply a block. Header and CRC are not tested here: the transport and the file reader
// answer for what they hand over.
void Read_config(const Block& block, ParamSet& params);
void Read_config2(const Block& block, ParamSet& params);

// A field of a block: where it starts and how many bytes it holds.
struct FieldSpan {
    std::size_t offset = 0;
    std::size_t width = 0;
};
// The main block's secrets, the modem's access and SMS passwords (PassW, SMSPass) and the
// two SIM PINs (SIMPIN, SIMPIN2): what a trace of the traffic must not show.
std::span<const FieldSpan> mainBlockSecrets();

// Seconds stamp of a main block (bytes 5..8).
std::uint32_t blockTimestamp(const Block& main);

// The current image of the program: all zeros until the first build or load.
struct ConfigImage {
    Block main{};
    Block modbus{};

    // Both builders, main block first. On an error neither block changes.
    BuildResult ReadConfigFromObjects(const ParamSet& params, const LocalClock& clock);
    // Both appliers, main block first.
    void WriteConfigToObjects(ParamSet& params) const;

    bool operator==(const ConfigImage&) const = default;
};

} // namespace kmx::config
