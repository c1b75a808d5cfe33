// The base leaves of the CPUID ranges the library reads; the EAX of each names the highest
// leaf of its range.
#pragma once

#include <cstdint>

namespace kv {

inline constexpr uint32_t kStandardBaseLeaf = 0;
inline constexpr uint32_t kExtendedBaseLeaf = 0x80000000u;
inline constexpr uint32_t kTransmetaBaseLeaf = 0x80860000u;
inline constexpr uint32_t kCentaurBaseLeaf = 0xC0000000u;

}  // namespace kv
