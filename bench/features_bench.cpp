// What reading every feature of processor 0 and the logical processor count cost, on this
// machine and on a simulated two-processor copy of it. Besides the time, each benchmark
// reports the platform calls and CPUID executions of one operation.
#include <benchmark/benchmark.h>

#include <cpuid.h>

#include <memory>
#include <vector>

#include "kvCpu40/kvCpu.h"
#include "kvCpu40/platform/SimulatedMachine.h"
#include "tests/support/CountingPlatform.h"

namespace {

using namespace kv;

// Every leaf of this processor's standard and extended levels.
LeafTable ThisProcessorsLeaves() {
    LeafTable leaves;
    for (uint32_t base : {0u, 0x80000000u}) {
        unsigned a, b, c, d;
        __cpuid(base, a, b, c, d);
        const uint32_t max = a;
        // For base 0 the highest leaf is always used; an extended maximum below 0x80000000 means
        // there are no extended leaves, so that level is skipped.
        if (base != 0 && max < base) continue;
        // At most 64 leaves a level are read. For example, a maximum of 0x80000020 reads the 33
        // leaves 0x80000000 to 0x80000020.
        for (uint32_t leaf = base; leaf <= max && leaf - base < 64; ++leaf) {
            __cpuid(leaf, a, b, c, d);
            leaves[leaf] = {a, b, c, d};
        }
    }
    return leaves;
}

// Reads four feature sets through pointers to members. For each set it reads the count and all 32
// bits, whatever that count says.
void ReadAllFeatureSets() {
    Ref<IProcessorFeatures> features = kvCpu().GetProcessor(0)->GetFeatures();
    for (auto get : {&IProcessorFeatures::GetStandard, &IProcessorFeatures::GetStandardExtended,
                     &IProcessorFeatures::GetExtended, &IProcessorFeatures::GetPowerManagement}) {
        // Calls the chosen getter on the object the Ref holds.
        Ref<ICpuFeatureSet> set = (features.get()->*get)();
        benchmark::DoNotOptimize(set->GetCount()->GetValue());
        for (uint8_t bit = 0; bit < 32; ++bit)
            benchmark::DoNotOptimize(set->GetFeature(bit)->GetAvailable()->GetValue());
    }
}

void ReadLogicalCount() { benchmark::DoNotOptimize(kvCpu().GetProcessorCount()->GetLogicalCount()->GetValue()); }

template <void (*Work)()>
void OnThisMachine(benchmark::State& state) {
    auto counting = UseCountingPlatform();
    // One untimed call before the loop: its calls are the only ones the counters report.
    Work();
    // Taken before the timed loop, so the counters show the calls of one operation rather than of
    // every iteration.
    const uint64_t calls = counting->Calls(), cpuid = counting->CpuidCalls();
    for (auto _ : state) Work();
    state.counters["platform_calls"] = static_cast<double>(calls);
    state.counters["cpuid"] = static_cast<double>(cpuid);
    UsePlatform(nullptr);
}

template <void (*Work)()>
void OnSimulatedTwoProcessors(benchmark::State& state) {
    const LeafTable leaves = ThisProcessorsLeaves();
    // Both simulated processors answer with the same leaves, those of whichever processor ran
    // ThisProcessorsLeaves.
    auto machine = std::make_shared<SimulatedMachine>(std::vector<LeafTable>{leaves, leaves});
    UsePlatform(machine);
    // Cleared so that the log then holds only the calls of the one Work below.
    machine->ClearLog();
    Work();
    const size_t calls = machine->Log().size(), cpuid = machine->CpuidCount();
    machine->SetLogging(false);  // the log would otherwise grow without end
    for (auto _ : state) Work();
    state.counters["platform_calls"] = static_cast<double>(calls);
    state.counters["cpuid"] = static_cast<double>(cpuid);
    UsePlatform(nullptr);
}

// Explicit names replace the template instantiation's name in the report.
BENCHMARK(OnThisMachine<ReadAllFeatureSets>)->Name("AllFeatureSets/this_machine")->Unit(benchmark::kMicrosecond);
BENCHMARK(OnSimulatedTwoProcessors<ReadAllFeatureSets>)
    ->Name("AllFeatureSets/simulated_2")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(OnThisMachine<ReadLogicalCount>)->Name("LogicalCount/this_machine")->Unit(benchmark::kMicrosecond);
BENCHMARK(OnSimulatedTwoProcessors<ReadLogicalCount>)->Name("LogicalCount/simulated_2")->Unit(benchmark::kMicrosecond);

}  // namespace
