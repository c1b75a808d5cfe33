// The machine as a whole, assembled from every processor's capture: its packages, cores and
// threads as the processors present group them by their APIC identifiers, its core types, its
// caches with the instances present, and what all processors share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvCpu40/cpuid/LeafTable.h"
#include "kvCpu40/modern/Modern.h"
#include "kvCpu40/platform/Platform.h"

namespace kv {

struct MachineCoreType {
    std::string coreType;  // as the topology names it; "" on a machine of one core type
    std::string microarchitecture;
    std::string process;
    uint32_t cores = 0;
    uint32_t threads = 0;
    friend bool operator==(const MachineCoreType&, const MachineCoreType&) = default;
};

// One kind of cache: every instance of it has the same level, type, size and sharing.
struct MachineCache {
    uint32_t level = 0;
    modern::CacheType type = modern::CacheType::Unified;
    uint32_t sizeKiB = 0;
    uint32_t ways = 0;
    uint32_t lineBytes = 0;
    uint32_t sharedBy = 0;   // logical processors present that share one instance
    uint32_t instances = 0;  // instances present in the whole machine
    friend bool operator==(const MachineCache&, const MachineCache&) = default;
};

// The flags every processor of one core type has beyond those all processors share.
struct CoreTypeFlags {
    std::string coreType;
    std::vector<std::string> flags;
};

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
    // Where the machine places it, as the counts above count: processors with the same
    // package share a package, those with the same core share a core.
    uint64_t package = 0;
    uint64_t core = 0;
};

struct Machine {
    uint32_t packages = 0;
    uint32_t cores = 0;
    uint32_t threads = 0;                    // logical processors present
    std::vector<MachineCoreType> coreTypes;  // performance, efficiency, low-power efficiency
    std::vector<MachineCache> caches;        // by level, then data, instruction, unified, trace
    std::string isaLevel;                    // the level every processor meets
    uint32_t frequencyMHz = 0;               // the base clock, or the time-stamp counter's
    std::string hypervisor;
    std::vector<std::string> flags;          // those all processors share, in the kernel's order
    std::vector<CoreTypeFlags> flagsByType;  // where the core types differ
    // Where the counts do not come from CPUID alone: one line each.
    std::vector<std::string> notes;
    std::vector<PlacedProcessor> processors;  // by processor number
};

// captures[k] is processor k's capture and decoded[k] its modern section. kernel, where given,
// is the kernel's view of the same processors: where it groups them differently from their
// APIC identifiers, its counts stand and a note says so.
Machine AssembleMachine(std::span<const LeafTable> captures, std::span<const modern::ModernInfo> decoded,
                        const std::optional<std::vector<KernelProcessor>>& kernel = std::nullopt);

// A processor's modern section with the counts its capture leaves unknown (0) taken from the
// machine: on a hybrid processor no leaf tells the cores of a package or how many logical
// processors share a cache that spans cores, but the processors present do.
void CompleteFromMachine(modern::ModernInfo& info, const PlacedProcessor& placed);

}  // namespace kv
