#include "kvCpu40/machine/MachineCapture.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "kvCpu40/cpuid/Capture.h"

namespace kv {

namespace {

// Binds the calling thread to each of the processors in turn, then back to saved.
void CaptureInTurn(Platform& platform, std::vector<LeafTable>& processors, const std::vector<uint32_t>& which,
                   const AffinityMask& saved) {
    if (which.empty()) return;
    for (const uint32_t p : which) {
        platform.WriteAffinity(AffinityMask::Single(p));
        processors[p] = CaptureProcessor(platform);
    }
    platform.WriteAffinity(saved);
}

}  // namespace

LeafTable CaptureProcessor(Platform& platform) {
    return CaptureLeaves([&platform](uint32_t leaf, uint32_t subLeaf) { return platform.ExecuteCpuid(leaf, subLeaf); });
}

std::vector<LeafTable> CaptureProcessors(Platform& platform, uint32_t count, CaptureOrder order) {
    std::vector<LeafTable> processors(count);
    if (count == 0) return processors;
    const AffinityMask saved = count > 1 && platform.CanSetAffinity() ? platform.ReadAffinity() : AffinityMask{};
    if (saved.Empty()) {
        // Unbound, every processor answers as the one the caller runs on.
        processors[0] = CaptureProcessor(platform);
        std::fill(processors.begin() + 1, processors.end(), processors[0]);
        return processors;
    }

    std::vector<uint32_t> left;  // processors still to capture on the calling thread
    const bool threads =
        platform.BindsEachThread() &&
        (order == CaptureOrder::Threads || (order == CaptureOrder::Fastest && count >= kProcessorsForThreads));
    if (threads) {
        // The calling thread takes the processor it runs on, where binding moves nothing;
        // every other processor gets a thread, which may have to wait for its processor.
        const int running = platform.RunningProcessor();
        std::vector<std::thread> threads;
        threads.reserve(count);
        for (uint32_t p = 0; p < count; ++p) {
            if (static_cast<int64_t>(p) == running) {
                left.push_back(p);
                continue;
            }
            try {
                threads.emplace_back([&platform, &processors, p] {
                    platform.WriteAffinity(AffinityMask::Single(p));
                    processors[p] = CaptureProcessor(platform);
                });
            } catch (const std::system_error&) {  // no more threads: the rest below
                left.push_back(p);
            }
        }
        CaptureInTurn(platform, processors, left, saved);
        for (std::thread& thread : threads) thread.join();
    } else {
        // The processor the caller runs on first: binding there moves nothing.
        const int running = platform.RunningProcessor();
        if (running >= 0 && static_cast<uint32_t>(running) < count) left.push_back(static_cast<uint32_t>(running));
        for (uint32_t p = 0; p < count; ++p)
            if (static_cast<int64_t>(p) != running) left.push_back(p);
        CaptureInTurn(platform, processors, left, saved);
    }
    return processors;
}

}  // namespace kv
