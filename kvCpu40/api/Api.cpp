#include <algorithm>
#include <mutex>
#include <thread>

#include "kvCpu40/EffectiveClock.h"
#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/kv.h"
#include "kvCpu40/machine/Pipeline.h"
#include "kvCpu40/platform/Platform.h"

namespace kv {

namespace {

// This machine along the whole road, read on a thread of its own so that whatever binding the
// capture needs leaves the caller's affinity as it was.
const MachineReading& ThisMachineReading() {
    static std::once_flag once;
    static MachineReading reading;
    std::call_once(once, [] {
        std::exception_ptr failure;
        std::thread reader([&failure] {
            try {
                reading = ReadMachine(CurrentPlatform());
            } catch (...) {
                failure = std::current_exception();
            }
        });
        reader.join();
        if (failure) std::rethrow_exception(failure);
    });
    return reading;
}

}  // namespace

const Machine& ThisMachine() { return ThisMachineReading().machine; }

Machine ReadDump(const std::string& path) { return ReadDumpMachine(path).machine; }

std::vector<CpuClock> MeasureClocks(const ClockOptions& options) {
    const MachineReading& reading = ThisMachineReading();
    const std::vector<LeafTable>& captures = *reading.captures;
    const std::vector<MachineProcessor>& processors = reading.machine.processors;  // one a capture, by number
    // Only where the process may run: online, in its affinity and its cpuset when it was read.
    const auto allowed = [&](uint32_t cpu) { return !reading.scope || reading.scope->allowed.Test(cpu); };
    ClockRequest request;
    request.intervalMs = options.intervalMs;
    const auto target = [&](size_t k) { request.targets.push_back({processors[k].cpu, Identify(captures[k])}); };
    if (options.cpus.empty()) {
        for (size_t k = 0; k < processors.size(); ++k)
            if (allowed(processors[k].cpu)) target(k);
    }
    for (const uint32_t cpu : options.cpus) {
        const auto found = std::lower_bound(processors.begin(), processors.end(), cpu,
                                            [](const MachineProcessor& p, uint32_t number) { return p.cpu < number; });
        if (found != processors.end() && found->cpu == cpu && allowed(cpu))
            target(static_cast<size_t>(found - processors.begin()));
    }
    if (options.allCores)
        for (const MachineProcessor& processor : processors)
            if (allowed(processor.cpu)) request.allCores.push_back(processor.cpu);

    std::vector<CpuClock> clocks;
    for (const ProcessorClock& measured : MeasureEffectiveClocks(request))
        clocks.push_back({measured.processor, measured.aloneMHz, measured.allMHz, ClockMethodName(measured.method),
                          measured.uncertain, measured.why});
    return clocks;
}

}  // namespace kv
