#include "pinning.h"

#include <QProcess>
#include <csignal>
#include <sched.h>
#include <sys/prctl.h>

namespace kmx::bench
{

std::string Pinning::describe() const
{
    if (relayCpu < 0)
        return "not pinned: generator and relay share the machine's CPUs";
    return "relay on CPU " + std::to_string(relayCpu) + ", generator on CPU " +
           std::to_string(generatorCpu);
}

bool pinSelf(int cpu)
{
    if (cpu < 0)
        return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

Pinning pinGenerator(bool enable)
{
    Pinning p;
    if (!enable)
        return p;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return p;
    int found[2] = {-1, -1}, n = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && n < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            found[n++] = cpu;
    if (n < 2 || !pinSelf(found[0]))
        return p;
    p.generatorCpu = found[0];
    p.relayCpu = found[1];
    return p;
}

void startPinned(QProcess& p, int cpu)
{
    p.setChildProcessModifier([cpu] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The generator's own CPU is inherited otherwise; a refusal leaves it so.
        if (cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            ::sched_setaffinity(0, sizeof set, &set);
        }
    });
}

} // namespace kmx::bench
