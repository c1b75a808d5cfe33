// Where this process stands on a shared machine: the processors the kernel knows (online,
// present, possible), those the process may run on (its affinity and its cgroup's cpuset), its
// share of processor time (the cgroup's CPU quota) and how many processors' worth of work it
// can usefully run at once, as nproc counts it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvCpu40/platform/Platform.h"

namespace kv {

struct NumaNode {
    uint32_t node = 0;
    AffinityMask cpus;
};

// Where a cgroup setting was read from.
enum class CgroupVersion { None, V1, V2 };

struct ProcessScope {
    AffinityMask online;
    AffinityMask present;   // online ones and those that can be brought online
    AffinityMask possible;  // every number the kernel may ever use
    AffinityMask affinity;  // the calling thread's mask when read (taskset's)
    // The effective cpuset of the process's cgroup; nullopt where none is read.
    std::optional<AffinityMask> cpuset;
    CgroupVersion cpusetFrom = CgroupVersion::None;
    // Processors' worth of time a period (cpu.max 150000 100000: 1.5), the tightest along the
    // cgroup's path to the root; nullopt where no quota limits the process.
    std::optional<double> quotaCpus;
    CgroupVersion quotaFrom = CgroupVersion::None;
    AffinityMask allowed;  // online, in the affinity and in the cpuset
    // The allowed count, capped by the quota rounded to the nearest whole (0.5 up), at
    // least 1: what nproc prints.
    uint32_t usable = 1;
    std::vector<NumaNode> numaNodes;  // empty where the kernel names none

    // Present but not online.
    AffinityMask Offline() const { return present.Without(online); }
    // Whether the process has less than the whole machine: fewer processors, or a quota below them.
    bool Limited() const;
    // Why processor cannot be read from here, "" where it can: "offline", "outside this
    // process's cpuset".
    std::string WhyNotReadable(uint32_t processor) const;
};

// Reads the process's standing from the kernel's files and the calling thread's affinity.
ProcessScope ReadProcessScope(Platform& platform);

// nproc's count: allowed, capped by quota rounded to the nearest whole, at least 1.
uint32_t UsableProcessors(uint32_t allowed, std::optional<double> quota);

// The kernel's package and core of processor (sysfs topology); nullopt where it does not
// tell (an offline processor, or no sysfs).
std::optional<KernelProcessor> KernelPlaceOf(Platform& platform, uint32_t processor);

}  // namespace kv
