// How the machine is assembled from every processor's capture and decoded modern section,
// and how each processor's section is completed from the machine.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvCpu40/cpuid/LeafTable.h"
#include "kvCpu40/machine/Machine.h"
#include "kvCpu40/modern/Modern.h"
#include "kvCpu40/platform/Platform.h"

namespace kv {

// One cache of a processor as the machine places it.
struct PlacedCache {
    uint32_t sharedBy = 0;             // processors present that share its instance
    uint32_t instancesPerPackage = 0;  // instances of its kind in the processor's package
    // Which instance of its kind it is: processors whose caches of one kind have the same
    // instance share that cache.
    uint64_t instance = 0;
};

// One processor as the machine places it, for what its capture alone cannot tell.
struct PlacedProcessor {
    uint32_t packageCores = 0;        // cores present in its package
    uint32_t packageThreads = 0;      // logical processors present in its package
    std::vector<PlacedCache> caches;  // in the order of its modern section's caches
    // Where the machine places it, as its counts count: processors with the same package share
    // a package, those with the same core share a core.
    uint64_t package = 0;
    uint64_t core = 0;
};

struct Assembly {
    Machine machine;                      // all but its processors
    std::vector<PlacedProcessor> placed;  // by processor number
};

// captures[k] is processor k's capture and decoded[k] its modern section. kernel, where given,
// is the kernel's view of the same processors: where it groups them differently from their
// APIC identifiers, its counts stand and a note says so.
// unread are the kernel's places of processors present that were not captured (outside the
// process's cpuset), unreadNumbers their numbers: with kernel given, they are counted in the
// packages, cores and logical processors from there, and a note says so.
Assembly AssembleMachine(std::span<const LeafTable> captures, std::span<const modern::ModernInfo> decoded,
                         const std::optional<std::vector<KernelProcessor>>& kernel = std::nullopt,
                         std::span<const KernelProcessor> unread = {}, std::span<const uint32_t> unreadNumbers = {});

// A processor's modern section with the counts its capture leaves unknown (0) taken from the
// machine: on a hybrid processor no leaf tells the cores of a package or how many logical
// processors share a cache that spans cores, but the processors present do.
void CompleteFromMachine(modern::ModernInfo& info, const PlacedProcessor& placed);

}  // namespace kv
