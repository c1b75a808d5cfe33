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
    InlineText<23> process;  // the node of the die that holds the cores
    uint32_t steppingFirst = 0;
    uint32_t steppingLast = 15;
    // On a hybrid processor: the design of its efficiency cores; `name` is then that of its
    // performance cores.
    InlineText<23> efficiencyName = {};
    // Where the low-power efficiency cores (those without the level-3 cache) sit on a die of
    // another node than the other cores: that node.
    InlineText<23> lowPowerProcess = {};
    // Where one model number covers two dies: the row holds only for performance cores whose
    // level-2 cache has this size (0: any).
    uint32_t level2KiB = 0;
};

std::span<const MicroarchitectureRow> MicroarchitectureTable();

// The design a hybrid processor's core names in leaf 0x1A: its core type and native model
// identifier. It decides over the model's row, whose efficiency design need not be that of
// every efficiency core (Arrow Lake H's low-power ones are Crestmont, its others Skymont).
struct NativeDesignRow {
    uint32_t coreType;  // leaf 0x1A's core type: Intel Atom or Intel Core
    uint32_t nativeModelId;
    InlineText<23> name;
};

std::span<const NativeDesignRow> NativeDesignTable();

}  // namespace kv::modern
