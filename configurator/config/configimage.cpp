/*
 * Builds into copies of both blocks and commits them together, so a failing Modbus build also
 * discards the new main block; applying runs the two readers in turn.
 */
#include "configurator/config/configimage.h"

namespace kmx::config
{

BuildResult ConfigImage::ReadConfigFromObjects(const ParamSet& params, const LocalClock& clock)
{
    Block newMain = main;
    Block newModbus = modbus;
    if (auto built = Write_config(params, newMain, clock); !built)
        return built;
    if (auto built = Write_config2(params, newModbus); !built)
        return built;
    main = newMain;
    modbus = newModbus;
    return {};
}

void ConfigImage::WriteConfigToObjects(ParamSet& params) const
{
    Read_config(main, params);
    Read_config2(modbus, params);
}

} // namespace kmx::config
