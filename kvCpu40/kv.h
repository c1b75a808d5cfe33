// The processor information library for other programs: this machine, or the machine a CPUID
// dump recorded, as one value, and the effective clock measured on request.
//
//   const kv::Machine& machine = kv::ThisMachine();
//   if (machine.Has("avx2")) ...
//
// Threads: every function may be called from any thread at any time. ThisMachine reads the
// machine once per process, on its first call; calls made meanwhile wait for it, and every
// call returns the same immutable value.
// Affinity: no function changes the calling thread's affinity; where a processor must be read
// or measured, a thread of the library's own is bound to it.
// Errors: ReadDump throws DumpError, whose what() is one line naming the file and the line.
// Nothing else throws but std::bad_alloc.
// What is live: ThisMachine is what CPUID and the kernel answered at the first call; only
// MeasureClocks measures, each time it is called.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kvCpu40/cpuid/DumpError.h"
#include "kvCpu40/machine/Machine.h"

#pragma GCC visibility push(default)

namespace kv {

// This machine, read once per process on the first call.
const Machine& ThisMachine();

// The machine a CPUID dump records ("-": standard input), in any of the formats pulsimo-info
// reads and writes. Throws DumpError.
Machine ReadDump(const std::string& path);

struct ClockOptions {
    std::vector<uint32_t> cpus;  // the processors measured alone, in turn; empty: every one
    bool allCores = true;        // and then every processor busy at once
    uint32_t intervalMs = 200;   // each processor alone, and all together
};

// One processor's effective clock: how fast its core ran while busy, counted in core cycles.
struct CpuClock {
    uint32_t cpu = 0;
    uint32_t aloneMHz = 0;  // busy alone; 0 where it could not be measured
    uint32_t allMHz = 0;    // with every processor busy; 0 where not measured
    // How the cycles were counted: "cycles" (the kernel's cycle counter), "aperf" (the
    // processor's APERF register), "chain" (dependent additions of one cycle each, timed), or
    // "none".
    std::string method = "none";
    bool uncertain = false;  // a chain figure that a second chain disagreed with
    std::string why;         // why the better methods were not used
};

// Measures this machine's effective clocks now, one processor after another; takes about
// intervalMs for each, and once more for all together. Only the processors this process may
// run on (its affinity and cpuset when the machine was read) are measured: others, and
// numbers this machine does not have, are left out.
std::vector<CpuClock> MeasureClocks(const ClockOptions& options = {});

}  // namespace kv

#pragma GCC visibility pop
