#pragma once
// The firmware sample files of the device link's tests, as the bytes the modem takes.
#include "common/bytes.h"
#include "configurator/devicelink/tests/firmware_samples.h"

namespace kmx::sim
{

// Version 7, build 15.42.7, for hardware 0x0A unless the sample says otherwise.
inline Bytes firmwareSample(const firmware_samples::FirmwareSample& sample = {})
{
    const std::string f = firmware_samples::firmwareBytes(sample);
    return Bytes(f.begin(), f.end());
}

} // namespace kmx::sim
