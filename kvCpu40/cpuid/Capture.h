// A capture: every CPUID leaf and sub-leaf that a processor enumerates, executed once, so
// that decoding reads a table instead of the processor.
#pragma once

#include <cstdint>
#include <functional>

#include "kvCpu40/cpuid/LeafTable.h"
#include "kvCpu40/cpuid/Registers.h"

namespace kv {

// Bounds that keep a processor answering garbage from making a capture run away: a range
// is read to its claimed maximum but at most this many leaves, and a sub-leaf enumeration
// stops after this many sub-leaves.
inline constexpr uint32_t kMaxCapturedLeavesPerRange = 0x100;
inline constexpr uint32_t kMaxCapturedSubLeaves = 64;

// Executes CPUID with EAX = leaf and ECX = subLeaf on the processor being captured.
using CpuidExecutor = std::function<TCpuidRegisters(uint32_t leaf, uint32_t subLeaf)>;

// One processor, whose CPUID execute runs: the standard leaves 0 to the maximum with the
// documented sub-leaf enumerations (4, 7, 0xB, 0xD, 0xF, 0x10, 0x12, 0x14, 0x17, 0x18, 0x1D,
// 0x1F, 0x20, 0x23, 0x24); the first leaf of the 0x20000000, 0x40000000 (when leaf 1 names a
// hypervisor), 0x40000100, 0x80000000, 0x80860000 and 0xC0000000 ranges, and each range to
// its maximum when the first leaf gives a valid one; the sub-leaves of 0x8000001D (when
// 0x80000001 names the topology extensions), 0x80000020 and 0x80000026.
LeafTable CaptureLeaves(const CpuidExecutor& execute);

}  // namespace kv
