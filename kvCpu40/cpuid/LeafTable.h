// One processor's CPUID answers, keyed by leaf and sub-leaf: what a dump records, what the
// simulated machine replays and what a capture of a real processor holds.
#pragma once

#include <compare>
#include <cstdint>
#include <map>

#include "kvCpu40/cpuid/Registers.h"

#pragma GCC visibility push(default)

namespace kv {

// A leaf and its sub-leaf (the ECX input). A plain leaf number converts to sub-leaf 0, so
// `table[1]` and `table[{4, 2}]` both read naturally.
struct LeafKey {
    uint32_t leaf = 0;
    uint32_t subLeaf = 0;

    constexpr LeafKey(uint32_t leafNumber, uint32_t subLeafNumber = 0)  // NOLINT(google-explicit-constructor)
        : leaf(leafNumber), subLeaf(subLeafNumber) {}
    friend constexpr auto operator<=>(const LeafKey&, const LeafKey&) = default;
};

// A leaf or sub-leaf that is not listed reads four zero registers.
using LeafTable = std::map<LeafKey, TCpuidRegisters>;

// The registers of a leaf and sub-leaf, zeros where the table has none.
inline TCpuidRegisters ReadLeaf(const LeafTable& table, uint32_t leaf, uint32_t subLeaf = 0) {
    const auto found = table.find(LeafKey{leaf, subLeaf});
    return found != table.end() ? found->second : TCpuidRegisters{};
}

}  // namespace kv

#pragma GCC visibility pop
