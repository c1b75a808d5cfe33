// Every processor of the machine captured: each bound to in turn or on a thread of its own,
// so that decoding reads tables instead of the processors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvCpu40/cpuid/Capture.h"
#include "kvCpu40/cpuid/LeafTable.h"
#include "kvCpu40/platform/Platform.h"
#include "kvCpu40/platform/ProcessScope.h"

namespace kv {

// The processor the calling thread runs on.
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
// captured once, unbound, and that capture stands for every processor. A processor the
// kernel does not bind to, or that the capture finds itself elsewhere than on, is left
// empty: it is never captured as another.
std::vector<LeafTable> CaptureProcessors(Platform& platform, uint32_t count,
                                         CaptureOrder order = CaptureOrder::Fastest);

// ---- the machine as this process may see it ----
// A processor that was not read, and why: "offline", "outside this process's cpuset", ...
struct UnreadProcessor {
    uint32_t processor = 0;
    std::string why;
    friend bool operator==(const UnreadProcessor&, const UnreadProcessor&) = default;
};

struct MachineCaptures {
    std::vector<uint32_t> processors;  // the kernel's number of each capture, ascending
    std::vector<LeafTable> captures;
    std::vector<UnreadProcessor> unread;  // ascending
    // The kernel's places of the processors captured, where it gives them all; and of those
    // not read, where it gives them all (empty otherwise).
    std::optional<std::vector<KernelProcessor>> kernel;
    std::vector<KernelProcessor> unreadPlaces;
    // The register states the operating system enables (XCR0), where it tells.
    std::optional<uint64_t> xcr0;
};

// Every processor present (or online) that the process may bind to, captured on it: checked
// to run there before and after, and refused otherwise. The others are listed as not read.
// The caller's binding is restored at the end. The kernel's places of both are read.
MachineCaptures CaptureMachine(Platform& platform, const ProcessScope& scope,
                               CaptureOrder order = CaptureOrder::Fastest);

}  // namespace kv
