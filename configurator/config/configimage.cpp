#include "configurator/config/configimage.h"

namespace kmx::config
{

std::optional<BuildError> ConfigImage::ReadConfigFromObjects(const ParamSet& params,
                                                             const LocalClock& clock)
{
    Block newMain = main;
    Block newModbus = modbus;
    if (auto e = Write_config(params, newMain, clock))
        return e;
    if (auto e = Write_config2(params, newModbus))
        return e;
    main = newMain;
    modbus = newModbus;
    return std::nullopt;
}

void ConfigImage::WriteConfigToObjects(ParamSet& params) const
{
    Read_config(main, params);
    Read_config2(modbus, params);
}

} // namespace kmx::config
