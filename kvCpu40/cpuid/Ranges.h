// The base leaves of the CPUID ranges the library reads; the EAX of each names the highest
// leaf of its range.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

namespace kv {

inline constexpr uint32_t kStandardBaseLeaf = 0;
inline constexpr uint32_t kExtendedBaseLeaf = 0x80000000u;
inline constexpr uint32_t kTransmetaBaseLeaf = 0x80860000u;
inline constexpr uint32_t kCentaurBaseLeaf = 0xC0000000u;
inline constexpr uint32_t kPhiBaseLeaf = 0x20000000u;
inline constexpr uint32_t kHypervisorBaseLeaf = 0x40000000u;
inline constexpr uint32_t kSecondHypervisorBaseLeaf = 0x40000100u;

// The first leaves of the ranges a capture reads, ascending: the order they are read in.
inline constexpr uint32_t kCapturedRangeBases[] = {
    kStandardBaseLeaf, kPhiBaseLeaf,       kHypervisorBaseLeaf, kSecondHypervisorBaseLeaf,
    kExtendedBaseLeaf, kTransmetaBaseLeaf, kCentaurBaseLeaf,
};

// What a range's base leaf announces in EAX: its highest leaf, valid when it lies in the
// range, at most 0xFFFF beyond the base (a processor without the range answers with data of
// another leaf).
struct LeafRange {
    uint32_t highest = 0;
    bool valid = false;
};
constexpr LeafRange RangeOf(uint32_t base, uint32_t baseLeafEax) {
    return {baseLeafEax, baseLeafEax >= base && baseLeafEax - base <= 0xFFFF};
}

}  // namespace kv

#pragma GCC visibility pop
