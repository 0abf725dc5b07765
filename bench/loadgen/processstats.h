#pragma once
// Figures of a running process and of the machine, read from /proc.
#include <cstdint>

namespace kmx::bench
{

// utime + stime of a process in seconds, and its peak resident memory in KiB.
double processCpuSeconds(long pid);
// The same, apart: user space and kernel.
struct ProcessCpu {
    double user = 0, system = 0;
    double total() const { return user + system; }
    ProcessCpu& operator+=(const ProcessCpu& o)
    {
        user += o.user;
        system += o.system;
        return *this;
    }
};
ProcessCpu processCpu(long pid);
long processPeakKiB(long pid);

// Resident memory now (VmRSS) and at its peak (VmHWM), in KiB, and what of VmRSS is
// anonymous (heap, stacks) and file-backed (program and library pages); -1 when unreadable.
struct ProcessMemory {
    long rssKiB = -1, hwmKiB = -1, anonKiB = -1, fileKiB = -1;
};
ProcessMemory processMemory(long pid);

// Entries of /proc/PID/fd: the process's open descriptors; -1 when unreadable.
int openDescriptors(long pid);

// The machine's CPU time counters (all CPUs): total and stolen by the hypervisor.
struct CpuTimes {
    std::uint64_t total = 0, steal = 0;
};
CpuTimes machineCpuTimes();

// The 1-minute load average, and the number of CPUs online.
double loadAverage1();
int onlineCpus();

} // namespace kmx::bench
