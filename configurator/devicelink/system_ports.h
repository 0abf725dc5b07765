#pragma once
// The machine's serial ports (QSerialPortInfo) plus declared ports. A pseudo-terminal has no
// USB description, so ports can be declared: the environment variable KMX_PORTS holds
// "path=description" entries separated by ';', and a program may declare more. A declared
// port is listed only while its path exists, after the machine's own ports.
#include <string>
#include <vector>

#include "port_enumerator.h"

namespace kmx
{

inline constexpr const char* kDeclaredModemDescription =
    "STMicroelectronics Virtual COM Port (declared)";

class SystemPorts : public PortEnumerator
{
public:
    // Reads KMX_PORTS from the environment.
    SystemPorts();
    // `machinePorts` false lists the declared ports only (tests, scripted runs).
    explicit SystemPorts(const std::string& declaredEntries, bool machinePorts = true);

    // Declares a port; an empty description declares it as the modem's USB port. A system
    // name is declared under its /dev path (see systemPortPath).
    void declare(const std::string& path, const std::string& description = {});

    // The path of a port name: a system name such as "ttyACM0" or "pts/3" is its /dev path
    // (whether or not the device exists yet); an absolute path and a path beginning with "."
    // are kept as they are; a relative path that exists here but not under /dev is made
    // absolute.
    static std::string systemPortPath(const std::string& name);

    std::vector<PortInfo> ports() const override;

    // "a=x;b=y" into entries; an entry without '=' is a path with an empty description.
    static std::vector<PortInfo> parseDeclared(const std::string& entries);

private:
    std::vector<PortInfo> declared_;
    bool machinePorts_ = true;
};

} // namespace kmx
