#pragma once
// The configuration as the device commands see it: the image that travels to and from the
// modem and the editor it is built from and applied to. The window implements it with its
// controls; kmxcfg with a configuration file.
#include "configurator/config/configimage.h"

namespace kmx
{

class ConfigurationEditor
{
public:
    virtual ~ConfigurationEditor() = default;

    // The configuration image kept between operations.
    virtual config::ConfigImage& image() = 0;
    // Builds both blocks of image() from the editor (ReadConfigFromObjects). False when a
    // value does not convert: the editor has said why, and nothing is sent.
    virtual bool buildImage() = 0;
    // Applies a block read from the modem to the editor (Read_config, Read_config2).
    virtual void applyMainBlock() = 0;
    virtual void applyModbusBlock() = 0;
    // A write to the modem has started.
    virtual void writeStarted() {}
    // The modem took both blocks of a write (the cloud service's automatic upload).
    virtual void writeSucceeded() {}
};

} // namespace kmx
