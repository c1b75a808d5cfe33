#include "RawDump.h"

#include <algorithm>

#include "kvCpu40/kvCpu.h"

namespace info {

namespace {

// A level that claims more leaves than this is read only this far.
constexpr uint32_t kMaxLeavesPerLevel = 0x1000;

void ReadLevel(kv::LeafTable& leaves, kv::TCpuidLevel level, uint32_t base) {
    const uint32_t highest = kv::ReadMaxLeaf(level);
    if (highest < base) return;  // the level does not exist
    const uint32_t last = std::min(highest, base + (kMaxLeavesPerLevel - 1));
    for (uint32_t leaf = base;; ++leaf) {
        leaves[leaf] = kv::ExecuteCpuid(leaf, 1);
        if (leaf == last) break;
    }
}

}  // namespace

std::vector<kv::LeafTable> ReadCpuidDump() {
    const uint32_t count = std::min<uint32_t>(kv::kvCpu().GetProcessorCount()->GetCount()->GetValue(), 256);
    std::vector<kv::LeafTable> processors(count);
    for (uint32_t p = 0; p < count; ++p) {
        // The binding the library's own leaf objects use. A leaf object itself would read
        // leaves beyond the ranges the library knows (0x80000009 and up, for instance) as
        // zero, and the dump is meant to hold what the processor answers.
        kv::Ref<kv::ICpuAffinity> binding = kv::NewCpuAffinity(static_cast<uint8_t>(p));
        for (kv::TCpuidLevel level : {kv::clStandard, kv::clExtended, kv::clTransmeta})
            ReadLevel(processors[p], level, kv::BaseLeaf(level));
    }
    return processors;
}

}  // namespace info
