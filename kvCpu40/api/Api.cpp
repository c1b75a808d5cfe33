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
    const MachineReading& machine = ThisMachineReading();
    const std::vector<LeafTable>& captures = *machine.captures;
    const auto count = static_cast<uint32_t>(captures.size());
    ClockRequest request;
    request.intervalMs = options.intervalMs;
    const auto target = [&](uint32_t cpu) {
        if (cpu < count) request.targets.push_back({cpu, Identify(captures[cpu])});
    };
    if (options.cpus.empty())
        for (uint32_t cpu = 0; cpu < count; ++cpu) target(cpu);
    for (const uint32_t cpu : options.cpus) target(cpu);
    if (options.allCores)
        for (uint32_t cpu = 0; cpu < count; ++cpu) request.allCores.push_back(cpu);

    std::vector<CpuClock> clocks;
    for (const ProcessorClock& measured : MeasureEffectiveClocks(request))
        clocks.push_back({measured.processor, measured.aloneMHz, measured.allMHz, ClockMethodName(measured.method),
                          measured.uncertain, measured.why});
    return clocks;
}

}  // namespace kv
