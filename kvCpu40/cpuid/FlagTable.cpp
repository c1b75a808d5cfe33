/*
 * Checks the flag table at compile time and answers whether a captured processor has a given bit
 * or flag. HasFlag first requires the processor's maker to be among the row's makers, then IsSet,
 * which reads the bit only where Enumerated finds its leaf within the ranges the Identity
 * announces.
 */
#include "kvCpu40/cpuid/FlagTable.h"

#include "kvCpu40/cpuid/Ranges.h"

namespace kv {

namespace {

// The list is in the kernel's order, names every row and each name once.
constexpr bool InKernelOrder() {
    // Requiring strictly rising positions keeps the kernel's order and also rules out two rows
    // with the same word and bit.
    for (size_t i = 1; i < std::size(kFlagRows); ++i)
        if (kFlagRows[i - 1].kernelPosition >= kFlagRows[i].kernelPosition) return false;
    return true;
}
constexpr bool NamesUnique() {
    for (size_t i = 0; i < std::size(kFlagRows); ++i) {
        if (kFlagRows[i].name.empty()) return false;
        for (size_t j = i + 1; j < std::size(kFlagRows); ++j)
            if (kFlagRows[i].name.View() == kFlagRows[j].name.View()) return false;
    }
    return true;
}
// Reordering FlagList.h or repeating a name there fails the build here.
static_assert(InKernelOrder(), "flag rows out of the kernel's order");
static_assert(NamesUnique(), "a flag without a name, or a name twice");

}  // namespace

bool Enumerated(const LeafTable& capture, const Identity& identity, uint32_t leaf, uint32_t subLeaf) {
    // An absent range has highest leaf 0, so every leaf of it, such as 0x80000001, reads as not
    // enumerated.
    if (leaf >= kCentaurBaseLeaf) return leaf <= identity.maxCentaurLeaf;
    if (leaf >= kExtendedBaseLeaf) return leaf <= identity.maxExtendedLeaf;
    if (capture.empty() || leaf > identity.maxStandardLeaf) return false;
    // Only leaf 7's sub-leaves are bounded, by what sub-leaf 0 reports; any other leaf accepts any
    // sub-leaf.
    if (leaf == fields::leaf7::kLeaf) return subLeaf <= fields::leaf7::kHighestSubLeaf.Of(ReadLeaf(capture, leaf));
    return true;
}

bool IsSet(const LeafTable& capture, const Identity& identity, const CpuidBit& where) {
    if (!Enumerated(capture, identity, where.leaf, where.subLeaf)) return false;
    return (RegisterOf(ReadLeaf(capture, where.leaf, where.subLeaf), where.reg) >> where.bit & 1u) != 0;
}

bool HasFlag(const LeafTable& capture, const Identity& identity, Flag flag) {
    const FlagRow& row = RowOf(flag);
    // Only(maker) is one bit, so kAnyMaker's all-ones matches every maker, Unknown included.
    return (row.makers & Only(identity.maker)) != 0 && IsSet(capture, identity, row.where);
}

}  // namespace kv
