// A capture: every CPUID leaf and sub-leaf that a processor enumerates, executed once, so
// that decoding reads a table instead of the processor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kvCpu40/cpuid/LeafTable.h"
#include "kvCpu40/platform/Platform.h"
#include "kvCpu40/platform/SimulatedMachine.h"

namespace kv {

// Bounds that keep a processor answering garbage from making a capture run away: a range
// is read to its claimed maximum but at most this many leaves, and a sub-leaf enumeration
// stops after this many sub-leaves.
inline constexpr uint32_t kMaxCapturedLeavesPerRange = 0x100;
inline constexpr uint32_t kMaxCapturedSubLeaves = 64;
// Processor numbers are 8-bit: a machine of more processors is captured to this many.
inline constexpr uint32_t kMaxCapturedProcessors = 256;

// The processor the calling thread runs on: the standard leaves 0 to the maximum with the
// documented sub-leaf enumerations (4, 7, 0xB, 0xD, 0xF, 0x10, 0x12, 0x14, 0x17, 0x18, 0x1D,
// 0x1F, 0x20, 0x23, 0x24); the first leaf of the 0x20000000, 0x40000000 (when leaf 1 names a
// hypervisor), 0x40000100, 0x80000000, 0x80860000 and 0xC0000000 ranges, and each range to
// its maximum when the first leaf gives a valid one; the sub-leaves of 0x8000001D (when
// 0x80000001 names the topology extensions), 0x80000020 and 0x80000026.
LeafTable CaptureProcessor(Platform& platform);

// How CaptureProcessors goes through the processors.
enum class CaptureOrder {
    // Threads where the platform binds each thread and the machine has
    // kProcessorsForThreads processors or more, otherwise in turn.
    Fastest,
    // The caller bound to each processor in turn, the one it runs on first.
    InTurn,
    // All at once where the platform binds each thread (in turn elsewhere): the caller
    // captures the processor it runs on (binding there moves nothing), every other
    // processor is captured on a thread of its own.
    Threads,
};
// Measured on a busy machine of two processors, a thread per processor was slower than
// moving the caller from one to the other: each thread waits for its processor, then the
// caller waits to run again. The threads' waits overlap, so that many processors repay them.
inline constexpr uint32_t kProcessorsForThreads = 4;

// Processors 0 to count - 1, each captured bound to it; the caller's binding is restored at
// the end. A machine of one processor, or one whose binding cannot be set or read, is
// captured once, unbound, and that capture stands for every processor.
std::vector<LeafTable> CaptureProcessors(Platform& platform, uint32_t count,
                                         CaptureOrder order = CaptureOrder::Fastest);

// A machine that replays the capture of every processor of platform (its count, the first
// kMaxCapturedProcessors of them captured): its processor count, binding and whether the
// binding can be set are platform's, its clocks the real ones, and it keeps no call log.
std::shared_ptr<SimulatedMachine> CaptureMachine(Platform& platform);

}  // namespace kv
