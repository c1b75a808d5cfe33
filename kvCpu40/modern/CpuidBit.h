// One bit of a captured processor's CPUID answers, found by leaf, sub-leaf, register and
// bit, and whether the processor enumerates that leaf at all.
#pragma once

#include <cstdint>

#include "kvCpu40/cpuid/LeafTable.h"

namespace kv::modern {

enum class Register : uint8_t { Eax, Ebx, Ecx, Edx };

struct CpuidBit {
    uint32_t leaf = 0;
    uint32_t subLeaf = 0;
    Register reg = Register::Eax;
    uint8_t bit = 0;
};

// Whether the processor enumerates a leaf and sub-leaf: a standard, extended or Centaur
// leaf up to the highest its range announces, and for leaf 7 a sub-leaf up to the highest
// that sub-leaf 0 announces in EAX. Registers of a leaf that is not enumerated mean nothing,
// whatever the capture holds for it.
bool Enumerated(const LeafTable& capture, uint32_t leaf, uint32_t subLeaf);

// The bit, false where its leaf is not enumerated.
bool IsSet(const LeafTable& capture, const CpuidBit& where);

}  // namespace kv::modern
