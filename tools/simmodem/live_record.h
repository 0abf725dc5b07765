#pragma once
// The monitoring record the simulated modem reports: its identity from the state, and
// values that move from one answer to the next (running time, signal, supply, temperature,
// inputs, and one Modbus entry for every row of its Modbus block, of that row's kind).
#include "configurator/devicelink/monitoring_record.h"
#include "modem_state.h"

namespace kmx::sim
{

monitoring::MonitoringRecord liveRecord(const ModemState& state);

} // namespace kmx::sim
