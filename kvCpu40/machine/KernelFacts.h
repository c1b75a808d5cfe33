// What the kernel of the machine this runs on found of its clocks and of its processors'
// flaws, read through the platform's kernel files: facts no CPUID capture holds, so reported
// for the live machine only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kvCpu40/machine/Machine.h"
#include "kvCpu40/platform/Platform.h"

namespace kv {

// The kernel's clocks in kHz; 0 where it does not tell.
struct KernelClocks {
    uint64_t tscKilohertz = 0;      // the time-stamp counter's rate the kernel took at start
    uint32_t baseKilohertz = 0;     // cpufreq's base_frequency of the first processor
    uint32_t maximumKilohertz = 0;  // cpufreq's cpuinfo_max_freq of the first processor
    friend bool operator==(const KernelClocks&, const KernelClocks&) = default;
};

KernelClocks ReadKernelClocks(Platform& platform);
// Every vulnerability the kernel reports on, by name; empty where it reports none.
std::vector<Vulnerability> ReadKernelVulnerabilities(Platform& platform);

// Both, read together for the machine.
struct KernelFacts {
    KernelClocks clocks;
    std::vector<Vulnerability> vulnerabilities;
};
KernelFacts ReadKernelFacts(Platform& platform);

// The machine with the kernel's facts: its vulnerabilities, and each clock that neither
// CPUID nor the processor's name gave, with the kernel as its source.
void AddKernelFacts(Machine& machine, const KernelFacts& facts);

// The time-stamp counter's rate in kHz that /proc/cpuinfo's first processor shows: its
// BogoMIPS, which the x86 kernel counts in time-stamp counter cycles (a jiffy's loops are the
// rate in kHz times 1000 over HZ, the BogoMIPS that over 500000 / HZ), so the rate is the
// BogoMIPS times 500, to 10 kHz. 0 where the processor has no "tsc" flag or no BogoMIPS.
uint64_t TscKilohertzFromCpuinfo(std::string_view cpuinfo);

}  // namespace kv
