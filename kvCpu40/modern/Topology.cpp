#include "kvCpu40/modern/Topology.h"

#include <algorithm>
#include <bit>

#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/modern/CacheHierarchy.h"

namespace kv::modern {

namespace {

constexpr uint32_t kFeatureLeaf = 1;
constexpr uint32_t kHyperThreadingBit = 1u << 28;  // leaf 1 EDX: EBX[23:16] counts logical processors
constexpr uint32_t kExtendedTopologyLeaf = 0xB;
constexpr uint32_t kV2ExtendedTopologyLeaf = 0x1F;
constexpr uint32_t kAmdSizeLeaf = 0x80000008u;
constexpr uint32_t kAmdTopologyLeaf = 0x8000001Eu;
constexpr uint32_t kFirstZenFamily = 0x17;  // before it 0x8000001E EBX[15:8] counts cores of a compute unit

// Level types of leaves 0xB and 0x1F (ECX bits 8-15); 0 ends the enumeration.
constexpr uint32_t kSmtLevel = 1;
// A processor answering garbage cannot make the walk run away.
constexpr uint32_t kMaxTopologyLevels = 8;

uint32_t CeilLog2(uint32_t n) { return n <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(n - 1)); }
uint32_t LowBits(uint32_t value, uint32_t bits) { return bits >= 32 ? value : value & ((1u << bits) - 1); }

// Leaf 0x1F or 0xB: one sub-leaf per level from the threads of a core up; the last level's
// shift takes the x2APIC identifier to the package. Needs a level above the threads, or the
// count of the package is not enumerated.
bool FromExtendedTopology(const LeafTable& capture, uint32_t leaf, PackageLayout& layout) {
    if (MaxStandardLeaf(capture) < leaf) return false;
    PackageLayout found;
    found.threadsPerCore = 1;
    bool aboveThreads = false;
    for (uint32_t subLeaf = 0; subLeaf < kMaxTopologyLevels; ++subLeaf) {
        const TCpuidRegisters r = ReadLeaf(capture, leaf, subLeaf);
        const uint32_t type = (r.Ecx >> 8) & 0xFF;
        const uint32_t count = r.Ebx & 0xFFFF;
        if (type == 0 || count == 0) break;
        const uint32_t shift = r.Eax & 0x1F;
        if (type == kSmtLevel) {
            found.smtShift = shift;
            found.threadsPerCore = count;
        } else {
            aboveThreads = true;
        }
        found.packageShift = shift;
        found.logicalPerPackage = count;
    }
    if (!aboveThreads) return false;
    found.apicId = ReadLeaf(capture, leaf).Edx;
    found.coresPerPackage = std::max(1u, found.logicalPerPackage / found.threadsPerCore);
    layout = found;
    return true;
}

// Leaf 4 EAX[31:26] (core identifiers of the package, less one) and leaf 1 EBX[23:16] (logical
// processor identifiers of the package, valid with the hyper-threading bit).
bool FromDeterministicCacheLeaf(const LeafTable& capture, PackageLayout& layout) {
    const TCpuidRegisters leaf1 = ReadLeaf(capture, kFeatureLeaf);
    const bool counted = (leaf1.Edx & kHyperThreadingBit) != 0;
    uint32_t cores = 1;
    const TCpuidRegisters leaf4 = ReadLeaf(capture, kDeterministicCacheLeaf);
    const bool leaf4Valid = MaxStandardLeaf(capture) >= kDeterministicCacheLeaf && (leaf4.Eax & 0x1F) != 0;
    if (leaf4Valid) cores = (leaf4.Eax >> 26) + 1;
    if (!leaf4Valid && !counted) return false;
    const uint32_t logical = std::max({1u, cores, counted ? (leaf1.Ebx >> 16) & 0xFF : 1u});
    layout.apicId = leaf1.Ebx >> 24;
    layout.threadsPerCore = logical / cores;
    layout.coresPerPackage = cores;
    layout.logicalPerPackage = cores * layout.threadsPerCore;
    layout.smtShift = CeilLog2(layout.threadsPerCore);
    layout.packageShift = CeilLog2(logical);
    return true;
}

// AMD and Hygon: 0x80000008 ECX counts the logical processors of the package (bits 0-7, less
// one) and gives the width of their APIC identifiers (bits 12-15); from Zen on,
// 0x8000001E EBX[15:8] counts the threads of a core, less one.
bool FromAmdLeaves(const LeafTable& capture, PackageLayout& layout) {
    const uint32_t maxExtended = MaxExtendedLeaf(capture);
    const TCpuidRegisters leaf1 = ReadLeaf(capture, kFeatureLeaf);
    layout.apicId = leaf1.Ebx >> 24;
    if (maxExtended >= kAmdSizeLeaf) {
        const uint32_t ecx = ReadLeaf(capture, kAmdSizeLeaf).Ecx;
        layout.logicalPerPackage = (ecx & 0xFF) + 1;
        const uint32_t idBits = (ecx >> 12) & 0xF;
        layout.packageShift = idBits != 0 ? idBits : CeilLog2(layout.logicalPerPackage);
    } else if ((leaf1.Edx & kHyperThreadingBit) != 0) {
        layout.logicalPerPackage = std::max(1u, (leaf1.Ebx >> 16) & 0xFF);
        layout.packageShift = CeilLog2(layout.logicalPerPackage);
    } else {
        return false;
    }
    layout.threadsPerCore = 1;
    if (SignatureOf(capture).family >= kFirstZenFamily && HasTopologyExtensions(capture) &&
        maxExtended >= kAmdTopologyLeaf) {
        const TCpuidRegisters leaf = ReadLeaf(capture, kAmdTopologyLeaf);
        layout.threadsPerCore = ((leaf.Ebx >> 8) & 0xFF) + 1;
        layout.apicId = leaf.Eax;
    }
    layout.smtShift = CeilLog2(layout.threadsPerCore);
    layout.coresPerPackage = std::max(1u, layout.logicalPerPackage / layout.threadsPerCore);
    return true;
}

}  // namespace

PackageLayout DecodePackageLayout(const LeafTable& capture) {
    const Maker maker = MakerOf(capture);
    const bool amd = maker == Maker::Amd || maker == Maker::Hygon;
    PackageLayout layout;
    const bool found = FromExtendedTopology(capture, kV2ExtendedTopologyLeaf, layout) ||
                       FromExtendedTopology(capture, kExtendedTopologyLeaf, layout) ||
                       (amd ? FromAmdLeaves(capture, layout) : FromDeterministicCacheLeaf(capture, layout));
    if (!found) {
        layout = PackageLayout{};
        layout.apicId = ReadLeaf(capture, kFeatureLeaf).Ebx >> 24;
        layout.threadsPerCore = layout.coresPerPackage = layout.logicalPerPackage = 1;
    }
    layout.hybrid = IsHybrid(capture);
    // The package's logical processors are split among core types whose counts no leaf gives.
    if (layout.hybrid) layout.coresPerPackage = 0;
    return layout;
}

Topology DecodeTopology(const LeafTable& capture) {
    const PackageLayout layout = DecodePackageLayout(capture);
    Topology topology;
    topology.apicId = layout.apicId;
    topology.threadId = LowBits(layout.apicId, layout.smtShift);
    topology.coreId = LowBits(layout.apicId, layout.packageShift) >> layout.smtShift;
    topology.packageId = layout.packageShift >= 32 ? 0 : layout.apicId >> layout.packageShift;
    topology.threadsPerCore = layout.threadsPerCore;
    topology.coresPerPackage = layout.coresPerPackage;
    topology.logicalPerPackage = layout.logicalPerPackage;
    if (layout.hybrid) {
        const CoreKind kind = CoreKindOf(capture);
        if (kind == CoreKind::Performance) topology.coreType = "performance";
        if (kind == CoreKind::Efficiency)
            topology.coreType = HasLevel3Cache(capture) ? "efficiency" : "low-power efficiency";
    }
    return topology;
}

}  // namespace kv::modern
