// What GetCache costs with the size, line size and associativity of all six caches read:
// on this machine, on a simulated two-processor copy of it, and on a simulated
// two-processor machine whose vendor reports its caches through the extended leaves.
// Besides the time, each benchmark reports the platform calls and CPUID executions of one
// such reading.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "kvCpu40/kvCpu.h"
#include "kvCpu40/platform/SimulatedMachine.h"
#include "tests/support/CountingPlatform.h"

namespace {

using namespace kv;

uint64_t ReadSixCaches(uint8_t processor) {
    Ref<IProcessorCache> cache = kvCpu().GetProcessor(processor)->GetCache();
    Ref<ICpuSegmentedCache> level1 = cache->GetLevel1();
    uint64_t sum = 0;
    for (const Ref<ICacheInformation>& one : {level1->GetInstruction(), level1->GetData(), level1->GetUnified(),
                                              cache->GetLevel2(), cache->GetLevel3(), cache->GetTrace()}) {
        Ref<ICpuCacheAssociativity> associativity = one->GetAssociativity();
        sum += one->GetSize()->GetValue() + one->GetLineSize()->GetValue() + associativity->GetCode()->GetValue() +
               associativity->AsString().size();
    }
    return sum;
}

// The standard and extended leaves of this processor, read through the real platform.
LeafTable ThisProcessorsLeaves() {
    std::shared_ptr<Platform> real = RealPlatform();
    LeafTable leaves;
    for (uint32_t base : {0u, 0x80000000u}) {
        const uint32_t max = real->ExecuteCpuid(base, 0).Eax;
        if (max < base) continue;
        for (uint32_t leaf = base; leaf <= max && leaf - base < 64; ++leaf) leaves[leaf] = real->ExecuteCpuid(leaf, 0);
    }
    return leaves;
}

void BM_GetCacheThisMachine(benchmark::State& state) {
    auto counting = UseCountingPlatform();
    kvCpu();
    counting->Reset();
    ReadSixCaches(0);
    state.counters["platform_calls"] = static_cast<double>(counting->Calls());
    state.counters["cpuid_calls"] = static_cast<double>(counting->CpuidCalls());
    for (auto _ : state) benchmark::DoNotOptimize(ReadSixCaches(0));
    UsePlatform(nullptr);
}
BENCHMARK(BM_GetCacheThisMachine)->Unit(benchmark::kMicrosecond);

void RunSimulated(benchmark::State& state, std::vector<LeafTable> processors) {
    auto machine = std::make_shared<SimulatedMachine>(std::move(processors));
    UsePlatform(machine);
    kvCpu();
    machine->ClearLog();
    ReadSixCaches(1);
    state.counters["platform_calls"] = static_cast<double>(machine->Log().size());
    state.counters["cpuid_calls"] = static_cast<double>(machine->CpuidCount());
    for (auto _ : state) {
        machine->ClearLog();
        benchmark::DoNotOptimize(ReadSixCaches(1));
    }
    UsePlatform(nullptr);
}

void BM_GetCacheSimulatedCopyTwoProcessors(benchmark::State& state) {
    const LeafTable leaves = ThisProcessorsLeaves();
    RunSimulated(state, {leaves, leaves});
}
BENCHMARK(BM_GetCacheSimulatedCopyTwoProcessors)->Unit(benchmark::kMicrosecond);

// A two-processor Pentium III (descriptors 0x08, 0x0C and 0x43 in leaf 2).
void BM_GetCacheSimulatedDescriptorsTwoProcessors(benchmark::State& state) {
    LeafTable leaves;
    leaves[0] = {3, 0x756E6547, 0x6C65746E, 0x49656E69};
    leaves[1] = {0x673, 0, 0, 0x0387FBFF};
    leaves[2] = {0x03020101, 0, 0, 0x0C040843};
    RunSimulated(state, {leaves, leaves});
}
BENCHMARK(BM_GetCacheSimulatedDescriptorsTwoProcessors)->Unit(benchmark::kMicrosecond);

// A two-processor AMD machine with level-1 and level-2 caches in the extended leaves.
void BM_GetCacheSimulatedExtendedTwoProcessors(benchmark::State& state) {
    LeafTable leaves;
    leaves[0] = {1, 0x68747541, 0x444D4163, 0x69746E65};
    leaves[1] = {0x870F10, 0, 0, 0};
    leaves[0x80000000] = {0x80000008, 0, 0, 0};
    leaves[0x80000005] = {0xFF40FF40, 0xFF40FF40, 0x20080140, 0x20080140};
    leaves[0x80000006] = {0x48006400, 0x68006400, 0x02006140, 0x01009140};
    RunSimulated(state, {leaves, leaves});
}
BENCHMARK(BM_GetCacheSimulatedExtendedTwoProcessors)->Unit(benchmark::kMicrosecond);

}  // namespace
