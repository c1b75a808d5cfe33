#include "kvCpu40/modern/Microarchitecture.h"

#include <algorithm>

#include "kvCpu40/cpuid/Fields.h"
#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/modern/CacheHierarchy.h"
#include "kvCpu40/modern/MicroarchitectureTable.h"

namespace kv::modern {

namespace {

// Intel's hybrid flag, or AMD's word in 0x80000026 that the package mixes core designs.
bool MixesDesigns(const LeafTable& capture, const Identity& identity) {
    using namespace fields::leaf80000026;
    if (identity.hybrid) return true;
    return identity.maker == Maker::Amd && identity.maxExtendedLeaf >= kLeaf &&
           kHeterogeneousCores.Of(ReadLeaf(capture, kLeaf)) != 0;
}

// AMD's models that mix core designs give each core its type in 0x80000026 from this family
// (Zen 5) on. Zen 4's (Phoenix 2, Hawk Point 2: the Ryzen 5 PRO 215 has 2 Zen 4 and 4 Zen 4c
// cores) do not enumerate the mix: every core answers alike, as on the Ryzen 7040's cores of
// one design.
constexpr uint32_t kFirstAmdFamilyTypingCores = 0x1A;

// The design that ran the capture; without a core type of leaf 0x1A or 0x80000026, a
// processor that does not call itself hybrid has performance cores only (the Alder Lake
// models' parts without efficiency cores, AMD's parts of one core design). An AMD model of two
// designs that does not enumerate them leaves the design unknown.
CoreKind DesignOf(const LeafTable& capture, const Identity& identity, const MicroarchitectureRow& row) {
    if (identity.maker == Maker::Amd && !row.efficiencyName.empty() &&
        identity.signature.family < kFirstAmdFamilyTypingCores)
        return CoreKind::Unknown;
    const CoreKind kind = CoreKindOf(capture, identity);
    return kind == CoreKind::Unknown && !MixesDesigns(capture, identity) ? CoreKind::Performance : kind;
}

// The design leaf 0x1A names by its core type and native model identifier, on a hybrid
// processor; empty where the table does not know the pair.
std::string_view NativeDesign(const LeafTable& capture, const Identity& identity) {
    using namespace fields::leaf1A;
    if (!identity.hybrid || identity.maker != Maker::Intel || identity.maxStandardLeaf < kLeaf) return {};
    const TCpuidRegisters r = ReadLeaf(capture, kLeaf);
    for (const NativeDesignRow& row : NativeDesignTable())
        if (row.coreType == kCoreType.Of(r) && row.nativeModelId == kNativeModelId.Of(r)) return row.name;
    return {};
}

// Zhaoxin's processors may answer with Centaur's vendor string; Centaur itself never made a
// family beyond 6.
Maker TableMaker(Maker maker, uint32_t family) {
    return maker == Maker::Centaur && family >= 7 ? Maker::Zhaoxin : maker;
}

// The size of the level-2 cache the capture enumerates, 0 where it lists none.
uint32_t Level2KiB(const LeafTable& capture, const Identity& identity) {
    const std::vector<CacheLevel> caches = DecodeCaches(capture, identity);
    const auto found = std::find_if(caches.begin(), caches.end(), [](const CacheLevel& cache) {
        return cache.level == 2 && cache.type == CacheType::Unified;
    });
    return found != caches.end() ? found->sizeKiB : 0;
}

}  // namespace

Microarchitecture DecodeMicroarchitecture(const LeafTable& capture, const Identity& identity) {
    const Signature& signature = identity.signature;
    const Maker maker = TableMaker(identity.maker, signature.family);
    for (const MicroarchitectureRow& row : MicroarchitectureTable()) {
        if (row.maker != maker || row.family != signature.family) continue;
        if (signature.model < row.modelFirst || signature.model > row.modelLast) continue;
        if (signature.stepping < row.steppingFirst || signature.stepping > row.steppingLast) continue;
        const CoreKind kind = DesignOf(capture, identity, row);
        if (row.level2KiB != 0 && (kind != CoreKind::Performance || Level2KiB(capture, identity) != row.level2KiB))
            continue;
        Microarchitecture found{std::string(row.name), std::string(row.process), {}};
        if (row.efficiencyName.empty()) return found;
        if (kind == CoreKind::Efficiency) found.name = row.efficiencyName;
        if (kind == CoreKind::Unknown) {
            found.name.clear();
            found.undecided = {std::string(row.name), std::string(row.efficiencyName)};
        }
        if (const std::string_view native = NativeDesign(capture, identity); !native.empty()) found.name = native;
        if (!row.lowPowerProcess.empty() && kind == CoreKind::Efficiency && !HasLevel3Cache(capture, identity))
            found.process = row.lowPowerProcess;
        return found;
    }
    return {};
}

}  // namespace kv::modern
