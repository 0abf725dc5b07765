/*
 * Sets CPU affinity for the load generator and the programs it starts: pinGenerator picks CPUs
 * from the process's allowed set and pins the caller, startPinned pins a child before it execs,
 * and describe reports the choice.
 */
#include "pinning.h"

#include <QProcess>
#include <csignal>
#include <sched.h>
#include <sys/prctl.h>

namespace kmx::bench
{

std::string Pinning::describe() const
{
    // A relayCpu below 0 marks that nothing was pinned.
    if (relayCpu < 0)
        return "not pinned: generator and relay share the machine's CPUs";
    std::string cpus;
    for (int c : generatorCpus) {
        if (!cpus.empty())
            cpus += ',';
        cpus += std::to_string(c);
    }
    return "relay on CPU " + std::to_string(relayCpu) + ", generator on CPU " + cpus;
}

bool pinSelf(int cpu)
{
    if (cpu < 0)
        return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    // Pid 0 means the calling thread.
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
    std::vector<int> found;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            found.push_back(cpu);
    // With fewer than two allowed CPUs, or a refused pin, every field stays at -1 and the list
    // stays empty.
    if (found.size() < 2 || !pinSelf(found[0]))
        return p;
    p.generatorCpu = found[0];
    p.relayCpu = found[1];
    // Index 1 is the relay's, e.g. allowed {0, 2, 3, 5} gives generator 0, relay 2 and
    // generatorCpus {0, 3, 5}.
    for (std::size_t i = 0; i < found.size(); ++i)
        if (i != 1)
            p.generatorCpus.push_back(found[i]);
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
