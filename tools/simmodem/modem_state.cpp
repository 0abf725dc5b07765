/*
 * Builds the state a fresh modem starts with: a fixed identity, the start-up events, and a
 * configuration made from defaults. The defaults are set through a ParamSet that turns Modbus
 * polling on and fills five rows. The two blocks are then taken from a ConfigImage built from
 * those settings.
 */
#include "modem_state.h"

#include "configurator/config/paramset.h"

namespace kmx::sim
{

namespace
{

constexpr std::uint8_t kStartEvents[] = {1, 10, 12, 16}; // power on, GSM, GPRS, connection 1

void defaultConfiguration(ModemState& s)
{
    config::ParamSet p;
    p.setFlag("MBEn", true);
    // slave, register, function, count, data type, period
    p.modbus().setRow(1, {"1", "100", "3", "1", "signed", "1"});
    p.modbus().setRow(2, {"1", "102", "3", "2", "unsigned", "2"});
    p.modbus().setRow(3, {"2", "200", "4", "2", "float", "1"});
    p.modbus().setRow(4, {"3", "1000", "3", "2", "signed", "4"});
    // 65535 is the highest 16-bit register address.
    p.modbus().setRow(5, {"4", "65535", "3", "1", "unsigned", "8"});
    config::ConfigImage image;
    // Only the two blocks are kept; the ParamSet and the image are discarded when the function
    // returns.
    image.ReadConfigFromObjects(p, config::systemLocalSeconds);
    s.main = image.main;
    s.modbus = image.modbus;
}

} // namespace

ModemState ModemState::fresh()
{
    ModemState s;
    s.identity.deviceId = 1234;
    s.identity.imei = "866104058312345";
    s.identity.version = {3, 2024, 117, 5};
    s.events.assign(std::begin(kStartEvents), std::end(kStartEvents));
    defaultConfiguration(s);
    return s;
}

} // namespace kmx::sim
