/*
 * Reads figures of one process and of the whole machine from Linux /proc files and libc. Each call
 * opens its file anew, so callers sample by calling again. A missing file or field leaves zeros,
 * or -1 in ProcessMemory fields and openDescriptors.
 */
#include "processstats.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace kmx::bench
{

double processCpuSeconds(long pid)
{
    return processCpu(pid).total();
}

ProcessCpu processCpu(long pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold blanks.
    const auto close = s.rfind(')');
    if (close == std::string::npos)
        return {};
    // close + 2 skips ") "; the first token is the state, so tokens 11 and 12 are utime and stime,
    // fields 14 and 15 of the stat line.
    std::istringstream in(s.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 0; i < 13 && in >> field; ++i) {
        if (i == 11)
            utime = std::stod(field);
        else if (i == 12)
            stime = std::stod(field);
    }
    // Clock ticks become seconds, e.g. 250 ticks at 100 per second are 2.5 s.
    const double tick = double(::sysconf(_SC_CLK_TCK));
    return {utime / tick, stime / tick};
}

long processPeakKiB(long pid)
{
    // max turns the -1 of an unreadable status file into 0.
    return std::max(0L, processMemory(pid).hwmKiB);
}

ProcessMemory processMemory(long pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    ProcessMemory m;
    while (std::getline(f, line)) {
        // stol skips the blanks after the label and stops at " kB".
        if (line.rfind("VmRSS:", 0) == 0)
            m.rssKiB = std::stol(line.substr(6));
        else if (line.rfind("VmHWM:", 0) == 0)
            m.hwmKiB = std::stol(line.substr(6));
        else if (line.rfind("RssAnon:", 0) == 0)
            m.anonKiB = std::stol(line.substr(8));
        else if (line.rfind("RssFile:", 0) == 0)
            m.fileKiB = std::stol(line.substr(8));
    }
    return m;
}

int openDescriptors(long pid)
{
    DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!d)
        return -1;
    int n = 0;
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    ::closedir(d);
    return n;
}

CpuTimes machineCpuTimes()
{
    std::ifstream f("/proc/stat");
    std::string cpu;
    // The first word is the "cpu" label of the line that sums all CPUs.
    f >> cpu;
    CpuTimes t;
    std::uint64_t v = 0;
    // user nice system idle iowait irq softirq steal (guest times are inside user)
    for (int i = 0; i < 8 && f >> v; ++i) {
        t.total += v;
        // Steal is the eighth counter, index 7.
        if (i == 7)
            t.steal = v;
    }
    return t;
}

double loadAverage1()
{
    double load[1] = {0};
    // 0 when getloadavg does not return exactly one sample.
    return ::getloadavg(load, 1) == 1 ? load[0] : 0;
}

int onlineCpus()
{
    return int(::sysconf(_SC_NPROCESSORS_ONLN));
}

} // namespace kmx::bench
