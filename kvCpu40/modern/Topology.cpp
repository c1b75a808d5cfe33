#include "kvCpu40/modern/Topology.h"

#include <algorithm>
#include <bit>

#include "kvCpu40/cpuid/Fields.h"
#include "kvCpu40/cpuid/FlagTable.h"
#include "kvCpu40/modern/CacheHierarchy.h"

namespace kv::modern {

namespace {

namespace leaf1 = fields::leaf1;
namespace leaf4 = fields::leaf4;
namespace leafB = fields::leafB;
namespace leaf80000008 = fields::leaf80000008;
namespace leaf8000001E = fields::leaf8000001E;

constexpr uint32_t kFirstZenFamily = 0x17;  // before it 0x8000001E counts cores of a compute unit
// A processor answering garbage cannot make the walk run away.
constexpr uint32_t kMaxTopologyLevels = 8;

uint32_t CeilLog2(uint32_t n) { return n <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(n - 1)); }
uint32_t LowBits(uint32_t value, uint32_t bits) { return bits >= 32 ? value : value & ((1u << bits) - 1); }

// Leaf 0x1F or 0xB: one sub-leaf per level from the threads of a core up; the last level's
// shift takes the x2APIC identifier to the package. Needs a level above the threads, or the
// count of the package is not enumerated.
bool FromExtendedTopology(const LeafTable& capture, const Identity& identity, uint32_t leaf, PackageLayout& layout) {
    if (identity.maxStandardLeaf < leaf) return false;
    PackageLayout found;
    found.threadsPerCore = 1;
    bool aboveThreads = false;
    for (uint32_t subLeaf = 0; subLeaf < kMaxTopologyLevels; ++subLeaf) {
        const TCpuidRegisters r = ReadLeaf(capture, leaf, subLeaf);
        const uint32_t type = leafB::kLevelType.Of(r);
        const uint32_t count = leafB::kCount.Of(r);
        if (type == 0 || count == 0) break;
        const uint32_t shift = leafB::kShift.Of(r);
        if (type == leafB::kSmtLevel) {
            found.smtShift = shift;
            found.threadsPerCore = count;
        } else {
            aboveThreads = true;
        }
        found.packageShift = shift;
        found.logicalPerPackage = count;
    }
    if (!aboveThreads) return false;
    found.apicId = leafB::kX2ApicId.Of(ReadLeaf(capture, leaf));
    found.coresPerPackage = std::max(1u, found.logicalPerPackage / found.threadsPerCore);
    layout = found;
    return true;
}

// Leaf 4's core identifiers of the package and leaf 1's logical processor identifiers of the
// package (valid with the hyper-threading flag).
bool FromDeterministicCacheLeaf(const LeafTable& capture, const Identity& identity, PackageLayout& layout) {
    const TCpuidRegisters leaf1 = ReadLeaf(capture, leaf1::kLeaf);
    const bool counted = BitIn(leaf1, Flag::HyperThreading);
    uint32_t cores = 1;
    const TCpuidRegisters leaf4 = ReadLeaf(capture, leaf4::kLeaf);
    const bool leaf4Valid = identity.maxStandardLeaf >= leaf4::kLeaf && leaf4::kCacheType.Of(leaf4) != 0;
    if (leaf4Valid) cores = leaf4::kCoreIdsLessOne.Of(leaf4) + 1;
    if (!leaf4Valid && !counted) return false;
    const uint32_t logical = std::max({1u, cores, counted ? leaf1::kLogicalCount.Of(leaf1) : 1u});
    layout.apicId = leaf1::kInitialApicId.Of(leaf1);
    layout.threadsPerCore = logical / cores;
    layout.coresPerPackage = cores;
    layout.logicalPerPackage = cores * layout.threadsPerCore;
    layout.smtShift = CeilLog2(layout.threadsPerCore);
    layout.packageShift = CeilLog2(logical);
    return true;
}

// AMD and Hygon: 0x80000008 counts the logical processors of the package and gives the width
// of their APIC identifiers; from Zen on, 0x8000001E counts the threads of a core.
bool FromAmdLeaves(const LeafTable& capture, const Identity& identity, PackageLayout& layout) {
    const uint32_t maxExtended = identity.maxExtendedLeaf;
    const TCpuidRegisters leaf1 = ReadLeaf(capture, leaf1::kLeaf);
    layout.apicId = leaf1::kInitialApicId.Of(leaf1);
    if (maxExtended >= leaf80000008::kLeaf) {
        const TCpuidRegisters size = ReadLeaf(capture, leaf80000008::kLeaf);
        layout.logicalPerPackage = leaf80000008::kLogicalLessOne.Of(size) + 1;
        const uint32_t idBits = leaf80000008::kApicIdBits.Of(size);
        layout.packageShift = idBits != 0 ? idBits : CeilLog2(layout.logicalPerPackage);
    } else if (BitIn(leaf1, Flag::HyperThreading)) {
        layout.logicalPerPackage = std::max(1u, leaf1::kLogicalCount.Of(leaf1));
        layout.packageShift = CeilLog2(layout.logicalPerPackage);
    } else {
        return false;
    }
    layout.threadsPerCore = 1;
    if (identity.signature.family >= kFirstZenFamily && HasFlag(capture, identity, Flag::TopologyExtensions) &&
        maxExtended >= leaf8000001E::kLeaf) {
        const TCpuidRegisters leaf = ReadLeaf(capture, leaf8000001E::kLeaf);
        layout.threadsPerCore = leaf8000001E::kThreadsPerCoreLessOne.Of(leaf) + 1;
        layout.apicId = leaf8000001E::kExtendedApicId.Of(leaf);
    }
    layout.smtShift = CeilLog2(layout.threadsPerCore);
    layout.coresPerPackage = std::max(1u, layout.logicalPerPackage / layout.threadsPerCore);
    return true;
}

}  // namespace

PackageLayout DecodePackageLayout(const LeafTable& capture, const Identity& identity) {
    const bool amd = identity.maker == Maker::Amd || identity.maker == Maker::Hygon;
    PackageLayout layout;
    const bool found =
        FromExtendedTopology(capture, identity, leafB::kV2Leaf, layout) ||
        FromExtendedTopology(capture, identity, leafB::kLeaf, layout) ||
        (amd ? FromAmdLeaves(capture, identity, layout) : FromDeterministicCacheLeaf(capture, identity, layout));
    if (!found) {
        layout = PackageLayout{};
        layout.apicId = leaf1::kInitialApicId.Of(ReadLeaf(capture, leaf1::kLeaf));
        layout.threadsPerCore = layout.coresPerPackage = layout.logicalPerPackage = 1;
    }
    layout.hybrid = identity.hybrid;
    // The package's logical processors are split among core types whose counts no leaf gives.
    if (layout.hybrid) layout.coresPerPackage = 0;
    return layout;
}

Topology DecodeTopology(const LeafTable& capture, const Identity& identity) {
    const PackageLayout layout = DecodePackageLayout(capture, identity);
    Topology topology;
    topology.apicId = layout.apicId;
    topology.threadId = LowBits(layout.apicId, layout.smtShift);
    topology.coreId = LowBits(layout.apicId, layout.packageShift) >> layout.smtShift;
    topology.packageId = layout.packageShift >= 32 ? 0 : layout.apicId >> layout.packageShift;
    topology.threadsPerCore = layout.threadsPerCore;
    topology.coresPerPackage = layout.coresPerPackage;
    topology.logicalPerPackage = layout.logicalPerPackage;
    // Intel's leaf 0x1A answers on some processors of one design too; AMD's 0x80000026 gives a
    // core type only where the package mixes designs, and AMD's efficiency cores share the L3.
    const bool amd = identity.maker == Maker::Amd;
    if (layout.hybrid || amd) {
        const CoreKind kind = CoreKindOf(capture, identity);
        if (kind == CoreKind::Performance) topology.coreType = CoreType::Performance;
        if (kind == CoreKind::Efficiency)
            topology.coreType =
                amd || HasLevel3Cache(capture, identity) ? CoreType::Efficiency : CoreType::LowPowerEfficiency;
    }
    return topology;
}

}  // namespace kv::modern
