#pragma once
// The machine's serial ports as the port scan and the port list see them.
#include <string>
#include <vector>

namespace kmx
{

struct PortInfo {
    std::string name;        // what OpenPort takes: a path such as /dev/ttyACM0
    std::string description; // e.g. "STMicroelectronics Virtual COM Port"
    std::string manufacturer;
};

class PortEnumerator
{
public:
    virtual ~PortEnumerator() = default;
    virtual std::vector<PortInfo> ports() const = 0;
};

// The modem's USB port names its maker in the manufacturer or the description.
bool isModemPort(const PortInfo& port);

} // namespace kmx
