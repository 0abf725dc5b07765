#pragma once
// Keeps a load generator and the program it drives on separate CPUs, so that neither
// waits for the other to be scheduled: the generator on one CPU, the relay under test
// (and every child started for the run) on another.
#include <string>
#include <vector>

class QProcess;

namespace kmx::bench
{

struct Pinning {
    int generatorCpu = -1; // -1: not pinned
    int relayCpu = -1;
    // Every CPU allowed but the relay's: the generator's threads take them in turn.
    std::vector<int> generatorCpus;
    // "server on CPU 1, generator on CPU 0", or why nothing is pinned.
    std::string describe() const;
};

// Picks two CPUs this process may run on (the first two allowed) and pins the calling
// thread, and so every thread it starts later, to the first; the second is the relay's,
// every other allowed one is the generator's too. With enable false, or
// fewer than two CPUs allowed, nothing is pinned.
Pinning pinGenerator(bool enable);

// Pins the calling process to cpu (nothing when cpu < 0); false when the kernel refuses.
bool pinSelf(int cpu);

// A child started for the run: pinned to cpu before it execs, and sent SIGTERM when the
// generator dies.
void startPinned(QProcess& p, int cpu);

} // namespace kmx::bench
