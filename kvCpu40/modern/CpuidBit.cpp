/*
 * Decides whether a captured leaf and sub-leaf are enumerated by comparing them with the highest
 * leaf their range announces, and reads one register bit only when they are.
 */
#include "kvCpu40/modern/CpuidBit.h"

#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/cpuid/Ranges.h"

namespace kv::modern {

namespace {

constexpr uint32_t kLeafWithSubLeafCount = 7;  // sub-leaf 0 EAX: the highest sub-leaf

// The highest leaf of the Centaur range, 0 where the range does not answer within itself.
uint32_t MaxCentaurLeaf(const LeafTable& capture) {
    const uint32_t highest = ReadLeaf(capture, kCentaurBaseLeaf).Eax;
    // A highest leaf below the base, or more than 0xFFFF past it, counts as no range: 0 then
    // rejects every Centaur leaf.
    return highest >= kCentaurBaseLeaf && highest <= kCentaurBaseLeaf + 0xFFFF ? highest : 0;
}

uint32_t RegisterOf(const TCpuidRegisters& registers, Register reg) {
    switch (reg) {
        case Register::Eax: return registers.Eax;
        case Register::Ebx: return registers.Ebx;
        case Register::Ecx: return registers.Ecx;
        case Register::Edx: return registers.Edx;
    }
    return 0;
}

}  // namespace

bool Enumerated(const LeafTable& capture, uint32_t leaf, uint32_t subLeaf) {
    if (leaf >= kCentaurBaseLeaf) return leaf <= MaxCentaurLeaf(capture);
    if (leaf >= kExtendedBaseLeaf) return leaf <= MaxExtendedLeaf(capture);
    // An empty capture rejects every standard leaf before its highest leaf is read.
    if (capture.empty() || leaf > MaxStandardLeaf(capture)) return false;
    // Only leaf 7 bounds its sub-leaf: sub-leaf 0 EAX of 1 admits sub-leaves 0 and 1 but not 2;
    // other leaves accept any sub-leaf.
    if (leaf == kLeafWithSubLeafCount) return subLeaf <= ReadLeaf(capture, leaf).Eax;
    return true;
}

bool IsSet(const LeafTable& capture, const CpuidBit& where) {
    if (!Enumerated(capture, where.leaf, where.subLeaf)) return false;
    // Shift, then mask the low bit: bit 5 of 0x20 gives 1.
    return (RegisterOf(ReadLeaf(capture, where.leaf, where.subLeaf), where.reg) >> where.bit & 1u) != 0;
}

}  // namespace kv::modern
