// What today's processors tell through CPUID beyond the library's classic answers: the
// microarchitecture, the ISA level, the topology, the whole cache hierarchy, frequencies,
// address widths and every feature flag. Decoded from one processor's capture, without
// touching the machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvCpu40/cpuid/CacheTables.h"
#include "kvCpu40/cpuid/Clocks.h"
#include "kvCpu40/cpuid/CoreTypes.h"
#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/cpuid/IsaLevels.h"
#include "kvCpu40/cpuid/LeafTable.h"

namespace kv::modern {

using CacheType = kv::CacheType;

struct CacheLevel {
    uint32_t level = 0;  // 1 to 4
    CacheType type = CacheType::Unified;
    uint32_t sizeKiB = 0;  // for a trace cache: thousands of micro-operations
    uint32_t ways = 0;     // 0: fully associative
    uint32_t lineBytes = 0;
    uint32_t sets = 0;
    uint32_t sharedBy = 0;  // logical processors sharing one instance
    uint32_t instancesPerPackage = 0;
    friend bool operator==(const CacheLevel&, const CacheLevel&) = default;
};

struct Topology {
    uint32_t apicId = 0;  // x2APIC identifier where enumerated
    uint32_t packageId = 0;
    uint32_t coreId = 0;
    uint32_t threadId = 0;
    uint32_t threadsPerCore = 0;
    uint32_t coresPerPackage = 0;
    uint32_t logicalPerPackage = 0;
    CoreType coreType = CoreType::None;
    friend bool operator==(const Topology&, const Topology&) = default;
};

using ClockSource = kv::ClockSource;
using Frequencies = kv::Frequencies;

struct AddressBits {
    uint32_t physical = 0;
    uint32_t virtualBits = 0;
    friend bool operator==(const AddressBits&, const AddressBits&) = default;
};

struct Microarchitecture {
    std::string name;     // "Haswell"; empty where not known
    std::string process;  // "22 nm", "TSMC N4"; empty where not known
    // A processor whose model mixes two core designs without its capture telling which this
    // core is: both designs ("Zen 4", "Zen 4c"), and `name` is empty. Empty otherwise.
    std::vector<std::string> undecided;
    friend bool operator==(const Microarchitecture&, const Microarchitecture&) = default;
};

// Everything together, in the order of the report's "modern" member. Unknown numbers are
// 0, unknown texts empty.
struct ModernInfo {
    Microarchitecture microarchitecture;
    IsaLevel isaLevel = IsaLevel::Unknown;
    std::string hypervisor;
    Topology topology;
    std::vector<CacheLevel> caches;  // by level, then data, instruction, unified, trace
    Frequencies frequencies;
    AddressBits addressBits;
    std::vector<std::string> flags;  // the kernel's names, in the kernel's order
    // ---- the flags' companions ----
    uint32_t avx10Version = 0;  // 0: no AVX10
    // The register states the operating system enables (XCR0), where known: only for the
    // machine the program runs on. osKeepsOff: the states of the processor's features that it
    // keeps off, whose instructions therefore fault.
    std::optional<std::vector<std::string>> osEnabled;
    std::vector<std::string> osKeepsOff;
};

// One processor's capture decoded: its identity once, then every decoder of this folder, each
// handed the capture and that identity. With the operating system's XCR0 the ISA level is the
// one it lets programs use.
ModernInfo DecodeModern(const LeafTable& capture, std::optional<uint64_t> xcr0 = std::nullopt);

}  // namespace kv::modern
