// The machine as a whole, assembled from every processor's capture: its packages, cores and
// threads as the processors present group them by their APIC identifiers, each processor, its
// core types, its caches with the instances present, and what all processors share. A plain
// value: copied, compared and read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvCpu40/cpuid/CacheType.h"
#include "kvCpu40/cpuid/Clocks.h"
#include "kvCpu40/cpuid/CoreTypes.h"
#include "kvCpu40/cpuid/IsaLevels.h"
#include "kvCpu40/machine/Notes.h"

namespace kv {

struct MachineCoreType {
    CoreType coreType = CoreType::None;  // None on a machine of one core type
    std::string microarchitecture;       // "Raptor Cove"; empty where not known
    std::string process;                 // "10 nm"; empty where not known
    uint32_t cores = 0;
    uint32_t threads = 0;
    friend bool operator==(const MachineCoreType&, const MachineCoreType&) = default;
};

// One kind of cache: every instance of it has the same level, type, size and sharing.
struct MachineCache {
    uint32_t level = 0;
    CacheType type = CacheType::Unified;
    uint32_t sizeKiB = 0;  // for a trace cache: thousands of micro-operations
    uint32_t ways = 0;     // 0: fully associative
    uint32_t lineBytes = 0;
    uint32_t sharedBy = 0;   // logical processors present that share one instance
    uint32_t instances = 0;  // instances present in the whole machine
    friend bool operator==(const MachineCache&, const MachineCache&) = default;
};

// Flags that some core types have on every processor and the others lack: each such flag
// once, under the core types that have it.
struct CoreTypeFlags {
    std::vector<CoreType> coreTypes;  // in the order the machine lists its core types
    std::vector<std::string> flags;
    friend bool operator==(const CoreTypeFlags&, const CoreTypeFlags&) = default;
};

// One cache as one processor sees it.
struct ProcessorCache {
    uint32_t level = 0;
    CacheType type = CacheType::Unified;
    uint32_t sizeKiB = 0;
    uint32_t ways = 0;
    uint32_t lineBytes = 0;
    uint32_t sharedBy = 0;  // logical processors sharing its instance
    // Which instance it is, numbered from 0 in the machine: processors whose caches have the
    // same instance share that cache.
    uint32_t instance = 0;
    friend bool operator==(const ProcessorCache&, const ProcessorCache&) = default;
};

// One logical processor.
struct MachineProcessor {
    uint32_t cpu = 0;     // the operating system's number
    uint32_t apicId = 0;  // x2APIC identifier where enumerated
    // Where its APIC identifier places it: the package, the core within it, the thread within that.
    uint32_t package = 0;
    uint32_t core = 0;
    uint32_t thread = 0;
    CoreType coreType = CoreType::None;  // as the machine's core types count it
    std::string microarchitecture;
    std::vector<std::string> flags;      // the kernel's names, in the kernel's order
    std::vector<ProcessorCache> caches;  // by level, then data, instruction, unified, trace
    // Its package and core as the machine counts them, numbered from 0 in processor order:
    // where the kernel's grouping stands or APIC identifiers repeat, these differ from the
    // places above. Processors with the same machine core are threads of one core.
    uint32_t machinePackage = 0;
    uint32_t machineCore = 0;
    friend bool operator==(const MachineProcessor&, const MachineProcessor&) = default;
};

// One file of /sys/devices/system/cpu/vulnerabilities/: its name and the kernel's line.
struct Vulnerability {
    std::string name;   // "spectre_v2"
    std::string state;  // "Mitigation; Retpolines", "Not affected"
    friend bool operator==(const Vulnerability&, const Vulnerability&) = default;
};

struct Machine {
    uint32_t packages = 0;
    uint32_t cores = 0;
    uint32_t threads = 0;                      // logical processors present
    std::vector<MachineProcessor> processors;  // by processor number
    std::vector<MachineCoreType> coreTypes;    // performance, efficiency, low-power efficiency
    std::vector<MachineCache> caches;          // by level, then data, instruction, unified, trace
    IsaLevel isaLevel = IsaLevel::Unknown;     // the level every processor meets
    uint32_t frequencyMHz = 0;                 // the base clock, or the time-stamp counter's
    // The first processor's clocks; on this machine, where CPUID and the name give none, the
    // kernel's.
    Frequencies frequencies;
    std::string hypervisor;                  // its signature, "KVMKVMKVM"; empty without one
    std::vector<std::string> flags;          // those all processors share, in the kernel's order
    std::vector<CoreTypeFlags> flagsByType;  // where the core types differ, by the types' order
    // Where the counts do not come from CPUID alone.
    std::vector<Note> notes;
    // The kernel's word on each vulnerability it knows, by name: this machine's only, empty
    // (not known) for a dump.
    std::optional<std::vector<Vulnerability>> vulnerabilities;

    // Whether every processor has the flag (the kernel's name, "avx2").
    bool Has(std::string_view flag) const;
    // Whether every processor of the core type has the flag; false where none is of that type.
    // On a machine of one core type, HasOn(flag, CoreType::None) is Has(flag).
    bool HasOn(std::string_view flag, CoreType coreType) const;

    friend bool operator==(const Machine&, const Machine&) = default;
};

}  // namespace kv
