// What identifying processor 0 of this machine costs: each call builds the facade and the
// objects behind it anew and executes CPUID again, bound to processor 0. The counters give
// the platform calls and CPUID executions of one call.
#include <benchmark/benchmark.h>

#include <functional>

#include "kvCpu40/kvCpu.h"
#include "tests/support/CountingPlatform.h"

namespace {

void Measure(benchmark::State& state, const std::function<void()>& call) {
    auto counting = kv::UseCountingPlatform();
    kv::kvCpu();  // the root, built before counting
    counting->Reset();
    uint64_t calls = 0;
    for (auto _ : state) {
        call();
        ++calls;
    }
    state.counters["platform_calls"] = static_cast<double>(counting->Calls()) / static_cast<double>(calls);
    state.counters["cpuid_calls"] = static_cast<double>(counting->CpuidCalls()) / static_cast<double>(calls);
    kv::UsePlatform(nullptr);
}

void BM_Name(benchmark::State& state) {
    Measure(state, [] { benchmark::DoNotOptimize(kv::kvCpu().GetProcessor(0)->GetName()->AsString()); });
}
BENCHMARK(BM_Name)->Unit(benchmark::kMicrosecond);

void BM_Vendor(benchmark::State& state) {
    Measure(state, [] { benchmark::DoNotOptimize(kv::kvCpu().GetProcessor(0)->GetVendor()->GetVendor()); });
}
BENCHMARK(BM_Vendor)->Unit(benchmark::kMicrosecond);

void BM_Signature(benchmark::State& state) {
    Measure(state, [] { benchmark::DoNotOptimize(kv::kvCpu().GetProcessor(0)->GetSignature()->AsString()); });
}
BENCHMARK(BM_Signature)->Unit(benchmark::kMicrosecond);

}  // namespace
