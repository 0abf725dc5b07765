/*
 * Lists serial ports by merging what QSerialPortInfo reports with ports declared through the
 * KMX_PORTS environment variable, the two-argument constructor or declare. Declarations are parsed
 * once into declared_ and checked against the filesystem on every ports() call, so a declared path
 * that vanishes drops out of the list and comes back when it reappears. systemPortPath turns the
 * names given to declare into the paths that ports() compares with the machine's system locations.
 */
#include "system_ports.h"

#include <QSerialPortInfo>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kmx
{

bool isModemPort(const PortInfo& port)
{
    // The maker name may appear anywhere in either field, so a declared port whose description
    // contains it, as kDeclaredModemDescription does, counts as the modem.
    return port.description.find("STMicro") != std::string::npos ||
           port.manufacturer.find("STMicro") != std::string::npos;
}

SystemPorts::SystemPorts()
{
    if (const char* env = std::getenv("KMX_PORTS"))
        declared_ = parseDeclared(env);
}

SystemPorts::SystemPorts(const std::string& declaredEntries, bool machinePorts)
    : declared_(parseDeclared(declaredEntries)), machinePorts_(machinePorts)
{
}

void SystemPorts::declare(const std::string& path, const std::string& description)
{
    declared_.push_back(
        {systemPortPath(path), description.empty() ? kDeclaredModemDescription : description, {}});
}

std::string SystemPorts::systemPortPath(const std::string& name)
{
    // Empty, absolute and dot-relative names pass through untouched; e.g. "./pty0" stays "./pty0".
    if (name.empty() || name[0] == '/' || name[0] == '.')
        return name;
    const std::string device = "/dev/" + name;
    std::error_code ec;
    // The /dev path wins whenever it exists or the bare name does not exist here; e.g. "pts/3"
    // gives "/dev/pts/3" even before the device appears. Errors go into ec rather than being
    // thrown, and an error counts as not existing.
    if (!std::filesystem::exists(device, ec) && std::filesystem::exists(name, ec)) {
        // A relative path to a port link: made absolute, since the serial port would take
        // a bare name for a system name.
        const auto absolute = std::filesystem::absolute(name, ec);
        // If making the path absolute fails, the name is kept as given.
        return ec ? name : absolute.string();
    }
    return device;
}

std::vector<PortInfo> SystemPorts::parseDeclared(const std::string& entries)
{
    std::vector<PortInfo> out;
    std::size_t from = 0;
    // The <= lets a trailing ';' or an empty string yield one last empty entry, which the
    // empty-name check drops; e.g. "a=x;b" gives a with x and b with an empty description, and ""
    // gives nothing.
    while (from <= entries.size()) {
        std::size_t end = entries.find(';', from);
        if (end == std::string::npos)
            end = entries.size();
        const std::string entry = entries.substr(from, end - from);
        const std::size_t eq = entry.find('=');
        PortInfo p;
        // With no '=', eq is npos and the whole entry becomes the name.
        p.name = entry.substr(0, eq);
        if (eq != std::string::npos)
            p.description = entry.substr(eq + 1);
        if (!p.name.empty())
            out.push_back(std::move(p));
        from = end + 1;
    }
    return out;
}

std::vector<PortInfo> SystemPorts::ports() const
{
    std::vector<PortInfo> out;
    // Machine ports go in first, so declared ones always follow them.
    if (machinePorts_)
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            out.push_back({info.systemLocation().toStdString(), info.description().toStdString(),
                           info.manufacturer().toStdString()});
    for (const PortInfo& d : declared_) {
        std::error_code ec;
        // A declared path that does not exist now is skipped; the check runs on every call, so a
        // link created later shows up then.
        if (!std::filesystem::exists(d.name, ec))
            continue;
        bool listed = false;
        // Names are compared as exact strings, so a declaration overrides a machine port only when
        // both use the same path form; without a match the declared port is appended.
        for (PortInfo& p : out)
            if (p.name == d.name) {
                p.description = d.description; // a declaration names the port's role
                listed = true;
            }
        if (!listed)
            out.push_back(d);
    }
    return out;
}

} // namespace kmx
