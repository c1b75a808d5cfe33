#include "kvCpu40/modern/Microarchitecture.h"

#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/modern/MicroarchitectureTable.h"

namespace kv::modern {

namespace {

// The design that ran the capture; without leaf 0x1A's word, a processor that does not call
// itself hybrid has performance cores only (the Alder Lake models' parts without efficiency
// cores).
CoreKind DesignOf(const LeafTable& capture, const Identity& identity) {
    const CoreKind kind = CoreKindOf(capture, identity);
    return kind == CoreKind::Unknown && !identity.hybrid ? CoreKind::Performance : kind;
}

// Zhaoxin's processors may answer with Centaur's vendor string; Centaur itself never made a
// family beyond 6.
Maker TableMaker(Maker maker, uint32_t family) {
    return maker == Maker::Centaur && family >= 7 ? Maker::Zhaoxin : maker;
}

}  // namespace

Microarchitecture DecodeMicroarchitecture(const LeafTable& capture, const Identity& identity) {
    const Signature& signature = identity.signature;
    const Maker maker = TableMaker(identity.maker, signature.family);
    for (const MicroarchitectureRow& row : MicroarchitectureTable()) {
        if (row.maker != maker || row.family != signature.family) continue;
        if (signature.model < row.modelFirst || signature.model > row.modelLast) continue;
        if (signature.stepping < row.steppingFirst || signature.stepping > row.steppingLast) continue;
        Microarchitecture found{std::string(row.name), std::string(row.process)};
        if (!row.efficiencyName.empty()) {
            const CoreKind kind = DesignOf(capture, identity);
            if (kind == CoreKind::Efficiency) found.name = row.efficiencyName;
            if (kind == CoreKind::Unknown) found.name.clear();
        }
        return found;
    }
    return {};
}

}  // namespace kv::modern
