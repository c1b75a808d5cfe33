// The cost of one CPUID object on the real machine: bound to processor 0, to processor 1,
// and unbound (index 255), with the platform calls each construction makes.
#include <benchmark/benchmark.h>

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/kvCpu.h"
#include "tests/support/CountingPlatform.h"

namespace {

void BM_CpuidConstruction(benchmark::State& state) {
    auto counting = kv::UseCountingPlatform();
    const auto processor = static_cast<uint8_t>(state.range(0));
    counting->Reset();
    uint64_t constructions = 0;
    for (auto _ : state) {
        kv::Ref<kv::ICpuid> cpuid = kv::NewCpuid(processor, 1, 1);
        benchmark::DoNotOptimize(cpuid.get());
        ++constructions;
    }
    state.counters["platform_calls"] = static_cast<double>(counting->Calls()) / static_cast<double>(constructions);
    state.counters["cpuid_calls"] = static_cast<double>(counting->CpuidCalls()) / static_cast<double>(constructions);
    kv::UsePlatform(nullptr);
}
BENCHMARK(BM_CpuidConstruction)->Arg(0)->Arg(1)->Arg(255)->Unit(benchmark::kMicrosecond);

}  // namespace
