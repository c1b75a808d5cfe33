#include "Microarchitecture.h"

#include "Identity.h"
#include "MicroarchitectureTable.h"

namespace kv::modern {

namespace {

// Which of a hybrid processor's two designs ran the capture.
enum class CoreKind { Performance, Efficiency, Unknown };

constexpr uint32_t kHybridLeaf = 0x1A;       // EAX bits 24-31: the core type
constexpr uint32_t kAtomCoreType = 0x20;
constexpr uint32_t kCoreCoreType = 0x40;
constexpr uint32_t kHybridFlag = 1u << 15;  // leaf 7 EDX

// The core type of leaf 0x1A; without it, a processor that does not call itself hybrid has
// performance cores only (the Alder Lake models' desktop parts without efficiency cores).
CoreKind CoreKindOf(const LeafTable& capture) {
    const uint32_t maxLeaf = MaxStandardLeaf(capture);
    if (maxLeaf >= kHybridLeaf) {
        const uint32_t type = ReadLeaf(capture, kHybridLeaf).Eax >> 24;
        if (type == kAtomCoreType) return CoreKind::Efficiency;
        if (type == kCoreCoreType) return CoreKind::Performance;
    }
    const bool hybrid = maxLeaf >= 7 && (ReadLeaf(capture, 7).Edx & kHybridFlag) != 0;
    return hybrid ? CoreKind::Unknown : CoreKind::Performance;
}

// Zhaoxin's processors may answer with Centaur's vendor string; Centaur itself never made a
// family beyond 6.
Maker TableMaker(Maker maker, uint32_t family) {
    return maker == Maker::Centaur && family >= 7 ? Maker::Zhaoxin : maker;
}

}  // namespace

Microarchitecture DecodeMicroarchitecture(const LeafTable& capture) {
    const Signature signature = SignatureOf(capture);
    const Maker maker = TableMaker(MakerOf(capture), signature.family);
    for (const MicroarchitectureRow& row : MicroarchitectureTable()) {
        if (row.maker != maker || row.family != signature.family) continue;
        if (signature.model < row.modelFirst || signature.model > row.modelLast) continue;
        if (signature.stepping < row.steppingFirst || signature.stepping > row.steppingLast) continue;
        Microarchitecture found{std::string(row.name), std::string(row.process)};
        if (!row.efficiencyName.empty()) {
            const CoreKind kind = CoreKindOf(capture);
            if (kind == CoreKind::Efficiency) found.name = row.efficiencyName;
            if (kind == CoreKind::Unknown) found.name.clear();
        }
        return found;
    }
    return {};
}

}  // namespace kv::modern
