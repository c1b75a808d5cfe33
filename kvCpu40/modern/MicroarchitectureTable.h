// The table from maker, family, model and stepping to a processor's microarchitecture and
// manufacturing process, read by DecodeMicroarchitecture.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/cpuid/InlineText.h"

namespace kv::modern {

struct MicroarchitectureRow {
    Maker maker;
    uint32_t family;      // as SignatureOf numbers it: extended family added
    uint32_t modelFirst;  // extended model in front, from family 6 on
    uint32_t modelLast;
    InlineText<23> name;
    InlineText<15> process;
    uint32_t steppingFirst = 0;
    uint32_t steppingLast = 15;
    // On a hybrid processor: the design of its efficiency cores; `name` is then that of its
    // performance cores.
    InlineText<23> efficiencyName = {};
    // Where one model number covers two dies: the row holds only for performance cores whose
    // level-2 cache has this size (0: any).
    uint32_t level2KiB = 0;
};

std::span<const MicroarchitectureRow> MicroarchitectureTable();

}  // namespace kv::modern
