#include "kvCpu40/machine/MachineCapture.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "kvCpu40/cpuid/Capture.h"
#include "kvCpu40/platform/ProcessorBinding.h"

namespace kv {

namespace {

// Binds the calling thread to processor and captures it there, checked to run there before
// and after; false, and why, where the kernel refused the binding or the thread ran elsewhere.
// The caller puts its own mask back once it has bound to every processor.
bool CaptureOn(Platform& platform, uint32_t processor, LeafTable& table, std::string& why) {
    const ProcessorBinding binding(platform, processor);
    if (binding.Refused()) {
        why = "the kernel refused to bind to it";
        return false;
    }
    int elsewhere = binding.Elsewhere();
    if (elsewhere < 0) {
        table = CaptureProcessor(platform);
        elsewhere = binding.Elsewhere();
    }
    if (elsewhere < 0) return true;
    table.clear();
    why = "the thread bound to it ran on processor " + std::to_string(elsewhere);
    return false;
}

// Captures processors which[k] into tables[k] (why[k] says why one was not), the caller
// bound to each in turn or threads bound one each; the caller's binding is back to saved at
// the end.
void CaptureBound(Platform& platform, const std::vector<uint32_t>& which, CaptureOrder order, const AffinityMask& saved,
                  std::vector<LeafTable>& tables, std::vector<std::string>& why) {
    const size_t count = which.size();
    tables.assign(count, {});
    why.assign(count, {});
    std::vector<size_t> left;  // positions still to capture on the calling thread
    const int running = platform.RunningProcessor();
    const auto isRunning = [running](uint32_t processor) { return static_cast<int64_t>(processor) == running; };
    const bool threads =
        platform.BindsEachThread() &&
        (order == CaptureOrder::Threads || (order == CaptureOrder::Fastest && count >= kProcessorsForThreads));
    std::vector<std::thread> workers;
    if (threads) {
        // The calling thread takes the processor it runs on, where binding moves nothing;
        // every other processor gets a thread, which may have to wait for its processor.
        workers.reserve(count);
        for (size_t k = 0; k < count; ++k) {
            if (isRunning(which[k])) {
                left.push_back(k);
                continue;
            }
            try {
                workers.emplace_back([&, k] { CaptureOn(platform, which[k], tables[k], why[k]); });
            } catch (const std::system_error&) {  // no more threads: the rest below
                left.push_back(k);
            }
        }
    } else {
        // The processor the caller runs on first: binding there moves nothing.
        for (size_t k = 0; k < count; ++k)
            if (isRunning(which[k])) left.push_back(k);
        for (size_t k = 0; k < count; ++k)
            if (!isRunning(which[k])) left.push_back(k);
    }
    for (const size_t k : left) CaptureOn(platform, which[k], tables[k], why[k]);
    if (!left.empty()) platform.WriteAffinity(saved);
    for (std::thread& worker : workers) worker.join();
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
    std::vector<uint32_t> which(count);
    for (uint32_t p = 0; p < count; ++p) which[p] = p;
    std::vector<std::string> why;
    CaptureBound(platform, which, order, saved, processors, why);
    return processors;
}

MachineCaptures CaptureMachine(Platform& platform, const ProcessScope& scope, CaptureOrder order) {
    AffinityMask listed = scope.present;
    for (const uint32_t p : scope.online.Members()) listed.Set(p);
    MachineCaptures machine;
    std::vector<uint32_t> bindable;
    for (const uint32_t p : listed.Members()) {
        if (std::string why = scope.WhyNotReadable(p); !why.empty())
            machine.unread.push_back({p, std::move(why)});
        else
            bindable.push_back(p);
    }
    const AffinityMask saved = platform.CanSetAffinity() ? platform.ReadAffinity() : AffinityMask{};
    std::vector<LeafTable> tables;
    std::vector<std::string> why;
    if (!saved.Empty()) {
        CaptureBound(platform, bindable, order, saved, tables, why);
    } else {
        // No binding: only the processor the caller runs on can be told apart, and a machine
        // of one processor.
        const int running = platform.RunningProcessor();
        tables.assign(bindable.size(), {});
        why.assign(bindable.size(), "the process cannot bind to processors here");
        for (size_t k = 0; k < bindable.size(); ++k) {
            if (static_cast<int64_t>(bindable[k]) == running || (running < 0 && bindable.size() == 1)) {
                tables[k] = CaptureProcessor(platform);
                why[k].clear();
            }
        }
    }
    for (size_t k = 0; k < bindable.size(); ++k) {
        if (!why[k].empty()) {
            machine.unread.push_back({bindable[k], std::move(why[k])});
            continue;
        }
        machine.processors.push_back(bindable[k]);
        machine.captures.push_back(std::move(tables[k]));
    }
    std::sort(machine.unread.begin(), machine.unread.end(),
              [](const UnreadProcessor& a, const UnreadProcessor& b) { return a.processor < b.processor; });
    std::vector<KernelProcessor> kernel;
    for (const uint32_t cpu : machine.processors) {
        const std::optional<KernelProcessor> place = KernelPlaceOf(platform, cpu);
        if (!place) break;
        kernel.push_back(*place);
    }
    if (!kernel.empty() && kernel.size() == machine.processors.size()) machine.kernel = std::move(kernel);
    for (const UnreadProcessor& unread : machine.unread) {
        const std::optional<KernelProcessor> place = KernelPlaceOf(platform, unread.processor);
        if (!place) {
            machine.unreadPlaces.clear();
            break;
        }
        machine.unreadPlaces.push_back(*place);
    }
    machine.xcr0 = platform.ReadXcr0();
    return machine;
}

}  // namespace kv
