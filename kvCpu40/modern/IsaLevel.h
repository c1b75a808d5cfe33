// The x86-64 psABI level a captured processor reaches (x86-64 to x86-64-v4), or for a 32-bit
// processor the classic level (i386 to i686), by what CPUID announces. Unknown for an empty
// capture.
#pragma once

#include <cstdint>

#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/cpuid/IsaLevels.h"
#include "kvCpu40/cpuid/LeafTable.h"

namespace kv::modern {

IsaLevel DecodeIsaLevel(const LeafTable& capture, const Identity& identity);

// The level the operating system lets a program use: x86-64-v3 needs the AVX state enabled in
// xcr0, x86-64-v4 the AVX-512 state too; a level beyond what xcr0 enables falls back.
IsaLevel IsaLevelEnabled(IsaLevel level, uint64_t xcr0);

}  // namespace kv::modern
